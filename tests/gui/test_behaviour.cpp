// Pointer input goes through the window, as the window system delivers it, so that Qt's own
// routing (and what it drops) is part of the test.
#define QTEST_QPA_MOUSE_HANDLING

#include "components/application.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "platform/desktopdialog.h"
#include "support/formsapp.h"

#include <QTest>
#include <QWindow>

using testsupport::fake;

namespace {

void tick() {
    DLG_LUPE->Timer1Timer(nullptr);
}

// Points in the windows' client areas.
QPoint viewPoint(int x, int y) {
    return DLG_LUPE->IMG->mapTo(DLG_LUPE, QPoint(x, y));
}
QPoint markerPoint(const TForm* form, const TImage* marker) {
    return marker->mapTo(form, QPoint(10, 10));
}

bool staysOnTop(const TForm* form) {
    return form->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

QPoint outerTopLeft(const TForm* form) {
    return {form->Left(), form->Top()};
}

} // namespace

// What the user does with both windows, on the fake platform: the handlers, the component
// library's pointer capture and the windows' places. The window manager's part (frames,
// stacking, the real move) is checked end to end on a real X server.
class TestBehaviour : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void foldTwiceRestores();
    void pinTogglesStayOnTopInPlace();
    void pickUpEndsAtReleaseOfItsButton_data();
    void pickUpEndsAtReleaseOfItsButton();
    void otherButtonReleaseEndsLeftPickUp();
    void missingCursorStartsNoPickUp();
    void dragStartsFromViewButNotFromMarker();
    void compactDragsFromEverySurface();
    void swapToCompactAndBack();
    void doubleClicksThatDoNothing_data();
    void doubleClicksThatDoNothing();
    void closingCompactBringsMainBack();
    void compactLeavesTopBandWhileInactive();
    void windowsStepDownWhileTheDesktopAsks();
};

void TestBehaviour::initTestCase() {
    // Ticks run where a test asks for them.
    DLG_LUPE->Timer1->setEnabled(false);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_LUPE));
}

void TestBehaviour::init() {
    platform::FakePlatform& f = fake();
    f.cursor = QPoint(300, 200);
    f.failLoadCursor = false;
    f.calls.clear();
    DLG_LUPE->MOUSE->setChecked(true);
    DLG_LUPE->RBZ2->setChecked(true);
    DLG_LUPE->CUR_IMG->show();
    DLG_JLUPE->hide();
    DLG_LUPE->show();
    DLG_LUPE->setLeft(40);
    DLG_LUPE->setTop(30);
    QCOMPARE(Application->GetCapture(), nullptr);
}

// ">>" folds the view away by 190 pixels of outer height, "<<" brings it back; nothing else
// of the window changes.
void TestBehaviour::foldTwiceRestores() {
    const int height = DLG_LUPE->Height();
    const QPoint place = outerTopLeft(DLG_LUPE);
    const int width = DLG_LUPE->width();

    QTest::mouseClick(DLG_LUPE->BTN, Qt::LeftButton);
    QCOMPARE(DLG_LUPE->BTN->Caption(), QStringLiteral("<<"));
    QCOMPARE(DLG_LUPE->Height(), height - 190);
    QCOMPARE(DLG_LUPE->height(), 79);
    QVERIFY(DLG_LUPE->PCIMG->y() >= DLG_LUPE->height()); // the view lies below the edge
    QCOMPARE(outerTopLeft(DLG_LUPE), place);
    QCOMPARE(DLG_LUPE->width(), width);

    QTest::mouseClick(DLG_LUPE->BTN, Qt::LeftButton);
    QCOMPARE(DLG_LUPE->BTN->Caption(), QStringLiteral(">>"));
    QCOMPARE(DLG_LUPE->Height(), height);
    QCOMPARE(outerTopLeft(DLG_LUPE), place);
}

// The pin alternates P1's Tag, its bevel and the window's stay-on-top state; the window stays
// where it is, as large as it is, and visible.
void TestBehaviour::pinTogglesStayOnTopInPlace() {
    const QRect geometry = DLG_LUPE->geometry();
    QCOMPARE(DLG_LUPE->P1->Tag(), 1);
    QVERIFY(staysOnTop(DLG_LUPE));
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(DLG_LUPE->IMG1, Qt::LeftButton);
        QCOMPARE(DLG_LUPE->P1->Tag(), 0);
        QCOMPARE(DLG_LUPE->P1->BevelOuter(), TBevelCuts::bvRaised);
        QCOMPARE(DLG_LUPE->FormStyle(), TForm::fsNormal);
        QVERIFY(!staysOnTop(DLG_LUPE));
        QCOMPARE(DLG_LUPE->geometry(), geometry);
        QVERIFY(DLG_LUPE->isVisible());

        QTest::mouseClick(DLG_LUPE->IMG1, Qt::LeftButton);
        QCOMPARE(DLG_LUPE->P1->Tag(), 1);
        QCOMPARE(DLG_LUPE->P1->BevelOuter(), TBevelCuts::bvLowered);
        QCOMPARE(DLG_LUPE->FormStyle(), TForm::fsStayOnTop);
        QVERIFY(staysOnTop(DLG_LUPE));
        QCOMPARE(DLG_LUPE->geometry(), geometry);
    }
}

void TestBehaviour::pickUpEndsAtReleaseOfItsButton_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("releaseAt"); // in the main window's client area

    const QPoint icon(21, 43);
    const QPoint view = viewPoint(200, 80);
    const QPoint outside(-60, -40);
    QTest::newRow("left, on the icon's place") << Qt::LeftButton << icon;
    QTest::newRow("left, outside the window") << Qt::LeftButton << outside;
    QTest::newRow("right, on the icon's place") << Qt::RightButton << icon;
    QTest::newRow("right, over the view") << Qt::RightButton << view;
    QTest::newRow("right, outside the window") << Qt::RightButton << outside;
    QTest::newRow("middle, over the view") << Qt::MiddleButton << view;
}

// Holding any button on the magnifier icon hides it, sets the READLUPE cursor and makes the
// view follow the pointer with the pick-up marker distance, even with following off; the
// release of that same button ends it wherever the pointer is: the icon comes back and the
// view stays as it was. (Before, a right or middle button left the icon hidden for good.)
void TestBehaviour::pickUpEndsAtReleaseOfItsButton() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, releaseAt);

    DLG_LUPE->MOUSE->setChecked(false);
    QTest::mousePress(DLG_LUPE, button, {}, QPoint(21, 43));
    QVERIFY(DLG_LUPE->CUR_IMG->isHidden());
    QCOMPARE(fake().count("LoadCursorA"), 1);
    QCOMPARE(fake().count("SetCursor"), 1);
    QVERIFY(fake().lastCursor.has_value());
    QCOMPARE(fake().lastCursor->hotSpot(), QPoint(0, 0));
    QCOMPARE(fake().lastCursor->pixmap().size(), QSize(32, 32));

    // Held: the view follows, and passing over the view on the way starts no drag.
    fake().cursor = QPoint(120, 90);
    tick();
    QCOMPARE(DLG_LUPE->CUR->Left(), 8 + 63);
    const qint64 followed = DLG_LUPE->IMG->Picture().Image().cacheKey();
    QTest::mouseMove(DLG_LUPE, viewPoint(150, 60));
    QTest::mouseMove(DLG_LUPE, viewPoint(250, 100));
    QCOMPARE(fake().count("StartCaptionMove"), 0);

    QTest::mouseRelease(DLG_LUPE, button, {}, releaseAt);
    QVERIFY(DLG_LUPE->CUR_IMG->isVisible());
    QCOMPARE(Application->GetCapture(), nullptr);

    // Released: following is off again, so ticks leave view and marker alone.
    fake().cursor = QPoint(400, 300);
    tick();
    QCOMPARE(DLG_LUPE->IMG->Picture().Image().cacheKey(), followed);
    QCOMPARE(DLG_LUPE->CUR->Left(), 8 + 63);
}

// A left-button pick-up holds the capture, so a press and release of another button anywhere
// reach the icon: that release already ends the pick-up, and the later left release changes
// nothing more.
void TestBehaviour::otherButtonReleaseEndsLeftPickUp() {
    QTest::mousePress(DLG_LUPE, Qt::LeftButton, {}, QPoint(21, 43));
    QVERIFY(DLG_LUPE->CUR_IMG->isHidden());
    QTest::mousePress(DLG_LUPE, Qt::RightButton, {}, viewPoint(100, 100));
    QVERIFY(DLG_LUPE->CUR_IMG->isHidden());
    QTest::mouseRelease(DLG_LUPE, Qt::RightButton, {}, viewPoint(100, 100));
    QVERIFY(DLG_LUPE->CUR_IMG->isVisible());
    QCOMPARE(Application->GetCapture(), DLG_LUPE->CUR_IMG);

    QTest::mouseRelease(DLG_LUPE, Qt::LeftButton, {}, QPoint(300, 50));
    QVERIFY(DLG_LUPE->CUR_IMG->isVisible());
    QCOMPARE(Application->GetCapture(), nullptr);
    QCOMPARE(fake().count("StartCaptionMove"), 0);
}

void TestBehaviour::missingCursorStartsNoPickUp() {
    fake().failLoadCursor = true;
    QTest::mousePress(DLG_LUPE, Qt::LeftButton, {}, QPoint(21, 43));
    QVERIFY(DLG_LUPE->CUR_IMG->isVisible());
    QCOMPARE(fake().count("LoadCursorA"), 1);
    QCOMPARE(fake().count("SetCursor"), 0);
    QTest::mouseRelease(DLG_LUPE, Qt::LeftButton, {}, QPoint(21, 43));
    QVERIFY(DLG_LUPE->CUR_IMG->isVisible());
}

// A movement over the view releases the capture and hands the window to the caption-drag
// move (which moves only while the left button is down). The marker's square takes the
// pointer: neither a movement nor a press and movement there reaches the view.
void TestBehaviour::dragStartsFromViewButNotFromMarker() {
    fake().calls.clear();
    QTest::mouseMove(DLG_LUPE, viewPoint(190, 110));
    QTest::mouseMove(DLG_LUPE, viewPoint(195, 112));
    QCOMPARE(fake().calls, QStringList()); // no button held: nothing to do
    const QPoint marker = markerPoint(DLG_LUPE, DLG_LUPE->CUR);
    QTest::mouseMove(DLG_LUPE, marker);
    QTest::mousePress(DLG_LUPE, Qt::LeftButton, {}, marker);
    QTest::mouseMove(DLG_LUPE, marker + QPoint(3, 2));
    QTest::mouseRelease(DLG_LUPE, Qt::LeftButton, {}, marker + QPoint(3, 2));
    QCOMPARE(fake().count("StartCaptionMove"), 0);

    QTest::mousePress(DLG_LUPE, Qt::LeftButton, {}, viewPoint(200, 120));
    QCOMPARE(Application->GetCapture(), DLG_LUPE->IMG);
    QTest::mouseMove(DLG_LUPE, viewPoint(205, 122));
    const QStringList expected{QStringLiteral("ReleaseCapture"),
                               QStringLiteral("StartCaptionMove")};
    QCOMPARE(fake().calls.mid(fake().calls.size() - 2), expected);
    QCOMPARE(Application->GetCapture(), nullptr);
    QTest::mouseRelease(DLG_LUPE, Qt::LeftButton, {}, viewPoint(205, 122));
}

// The compact window can be dragged by its frame, its view and its marker. A movement with no
// button held has nothing to end or start and asks the platform nothing.
void TestBehaviour::compactDragsFromEverySurface() {
    QTest::mouseDClick(DLG_LUPE, Qt::LeftButton, {}, viewPoint(200, 120));
    QVERIFY(DLG_JLUPE->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(DLG_JLUPE));
    const QPoint points[] = {QPoint(1, 1), QPoint(300, 100),
                             markerPoint(DLG_JLUPE, DLG_JLUPE->CUR)};
    for (const QPoint& p : points) {
        fake().calls.clear();
        QTest::mouseMove(DLG_JLUPE, p);
        QCOMPARE(fake().calls, QStringList());

        QTest::mousePress(DLG_JLUPE, Qt::LeftButton, {}, p);
        QTest::mouseMove(DLG_JLUPE, p + QPoint(2, 1));
        QCOMPARE(fake().count("ReleaseCapture"), 1);
        QCOMPARE(fake().count("StartCaptionMove"), 1);
        QTest::mouseRelease(DLG_JLUPE, Qt::LeftButton, {}, p + QPoint(2, 1));
    }
}

// A double click on the view swaps to the compact window at the main window's outer top-left
// corner; one on the compact view swaps back to the compact window's.
void TestBehaviour::swapToCompactAndBack() {
    QTest::mouseDClick(DLG_LUPE, Qt::LeftButton, {}, viewPoint(200, 120));
    QVERIFY(DLG_LUPE->isHidden());
    QVERIFY(DLG_JLUPE->isVisible());
    QCOMPARE(outerTopLeft(DLG_JLUPE), QPoint(40, 30));
    QCOMPARE(Application->GetCapture(), nullptr);

    DLG_JLUPE->setLeft(310);
    DLG_JLUPE->setTop(205);
    QTest::mouseDClick(DLG_JLUPE, Qt::LeftButton, {}, QPoint(300, 100));
    QVERIFY(DLG_JLUPE->isHidden());
    QVERIFY(DLG_LUPE->isVisible());
    QCOMPARE(outerTopLeft(DLG_LUPE), QPoint(310, 205));
    QCOMPARE(Application->GetCapture(), nullptr);
}

void TestBehaviour::doubleClicksThatDoNothing_data() {
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<bool>("onMarker");

    QTest::newRow("main view, following off") << false << false << false;
    QTest::newRow("main marker") << false << true << true;
    QTest::newRow("compact marker") << true << true << true;
}

void TestBehaviour::doubleClicksThatDoNothing() {
    QFETCH(bool, compact);
    QFETCH(bool, follow);
    QFETCH(bool, onMarker);

    if (compact) {
        QTest::mouseDClick(DLG_LUPE, Qt::LeftButton, {}, viewPoint(200, 120));
        QVERIFY(DLG_JLUPE->isVisible());
    }
    DLG_LUPE->MOUSE->setChecked(follow);
    TForm* form = compact ? static_cast<TForm*>(DLG_JLUPE) : DLG_LUPE;
    const QPoint at = onMarker ? markerPoint(form, compact ? DLG_JLUPE->CUR : DLG_LUPE->CUR)
                               : viewPoint(200, 120);
    QTest::mouseDClick(form, Qt::LeftButton, {}, at);
    QCOMPARE(DLG_JLUPE->isVisible(), compact);
    QCOMPARE(DLG_LUPE->isVisible(), !compact);
}

// Closing the compact window (the window manager's close, Alt+F4) only hides it and shows the
// main window again where it was hidden.
void TestBehaviour::closingCompactBringsMainBack() {
    QTest::mouseDClick(DLG_LUPE, Qt::LeftButton, {}, viewPoint(200, 120));
    QVERIFY(DLG_JLUPE->isVisible());
    DLG_JLUPE->setLeft(350);
    DLG_JLUPE->setTop(250);

    QVERIFY(DLG_JLUPE->close());
    QVERIFY(DLG_JLUPE->isHidden());
    QVERIFY(DLG_LUPE->isVisible());
    QCOMPARE(outerTopLeft(DLG_LUPE), QPoint(40, 30));
    // The run goes on: the timer still ticks into the main window.
    QVERIFY(!QCoreApplication::closingDown());
    fake().cursor = QPoint(100, 100);
    fake().calls.clear();
    tick();
    QCOMPARE(fake().count("BitBlt"), 1);
}

// While the application is inactive, the visible compact window leaves the top band (its
// FormStyle stays), and comes back to it on activation; the main window keeps its state.
void TestBehaviour::compactLeavesTopBandWhileInactive() {
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QVERIFY(staysOnTop(DLG_LUPE));
    QVERIFY(staysOnTop(DLG_JLUPE)); // hidden: untouched
    emit qApp->applicationStateChanged(Qt::ApplicationActive);

    QTest::mouseDClick(DLG_LUPE, Qt::LeftButton, {}, viewPoint(200, 120));
    QVERIFY(DLG_JLUPE->isVisible());
    const QRect geometry = DLG_JLUPE->geometry();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QVERIFY(!staysOnTop(DLG_JLUPE));
    QCOMPARE(DLG_JLUPE->FormStyle(), TForm::fsStayOnTop);
    QVERIFY(staysOnTop(DLG_LUPE));
    QCOMPARE(DLG_JLUPE->geometry(), geometry);

    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(staysOnTop(DLG_JLUPE));
    QCOMPARE(DLG_JLUPE->geometry(), geometry);
}

// While a dialog of the desktop waits for the user (the permission to share the screen), the
// windows kept above all others step down, their FormStyle and place unchanged, and go back up
// when it is answered; what the user does with the pin meanwhile holds, and a window that also
// left the top band for an inactive application waits for the activation.
void TestBehaviour::windowsStepDownWhileTheDesktopAsks() {
    platform::DesktopDialog& dialog = platform::DesktopDialog::instance();
    const QRect geometry = DLG_LUPE->geometry();
    dialog.setWaiting(true);
    QVERIFY(!staysOnTop(DLG_LUPE));
    QCOMPARE(DLG_LUPE->FormStyle(), TForm::fsStayOnTop);
    QCOMPARE(DLG_LUPE->geometry(), geometry);
    dialog.setWaiting(false);
    QVERIFY(staysOnTop(DLG_LUPE));
    QCOMPARE(DLG_LUPE->geometry(), geometry);

    // Unpinned while the dialog waits: stays down after it.
    dialog.setWaiting(true);
    QTest::mouseClick(DLG_LUPE->IMG1, Qt::LeftButton);
    QCOMPARE(DLG_LUPE->FormStyle(), TForm::fsNormal);
    dialog.setWaiting(false);
    QVERIFY(!staysOnTop(DLG_LUPE));
    // Pinned again while it waits: up only once it is answered.
    dialog.setWaiting(true);
    QTest::mouseClick(DLG_LUPE->IMG1, Qt::LeftButton);
    QCOMPARE(DLG_LUPE->FormStyle(), TForm::fsStayOnTop);
    QVERIFY(!staysOnTop(DLG_LUPE));
    dialog.setWaiting(false);
    QVERIFY(staysOnTop(DLG_LUPE));

    // The compact window, with the application inactive across the end of the dialog.
    QTest::mouseDClick(DLG_LUPE, Qt::LeftButton, {}, viewPoint(200, 120));
    QVERIFY(DLG_JLUPE->isVisible());
    dialog.setWaiting(true);
    QVERIFY(!staysOnTop(DLG_JLUPE));
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    dialog.setWaiting(false);
    QVERIFY(!staysOnTop(DLG_JLUPE));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(staysOnTop(DLG_JLUPE));
    QCOMPARE(DLG_JLUPE->FormStyle(), TForm::fsStayOnTop);
}

int main(int argc, char** argv) {
    TestBehaviour test;
    return testsupport::runWithForms(test, argc, argv);
}

#include "test_behaviour.moc"
