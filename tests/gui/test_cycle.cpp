#include "components/application.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "support/formsapp.h"
#include "support/messageboxwatcher.h"
#include "support/pixels.h"

#include <QMouseEvent>
#include <QTest>

using testsupport::expectedCopy;
using testsupport::fake;
using testsupport::firstDifference;
using testsupport::patternScreen;

namespace {

void tick() {
    DLG_LUPE->Timer1Timer(nullptr);
}

const QImage& view() {
    return DLG_LUPE->IMG->Picture().Image();
}

const QImage& compactView() {
    return DLG_JLUPE->IMG->Picture().Image();
}

void checkZoom(const QString& button) {
    DLG_LUPE->findChild<QRadioButton*>(button)->setChecked(true);
}

QPoint markerPlace(const TImage* marker) {
    return {marker->Left(), marker->Top()};
}

// Counts the left-button releases a control receives.
class ReleaseCounter : public QObject {
public:
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            ++releases;
        return false;
    }
};

} // namespace

// The capture-and-show cycle on the fake screen, one tick at a time: the timer is held and the
// tests call Timer1Timer themselves, except where the timer's own ticks are the point.
class TestCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void viewShowsScreenAroundPointer_data();
    void viewShowsScreenAroundPointer();
    void markerFollowsZoomAndPickUp_data();
    void markerFollowsZoomAndPickUp();
    void followOffFreezesTheView();
    void compactViewSharesPictureAndMarker();
    void hiddenMainWindowStillUpdates();
    void failedCopyGivesWhitePicture_data();
    void failedCopyGivesWhitePicture();
    void eachTickReadsThePointerOnce();
    void unreadablePointerEndsTheTick();
    void repeatedFailureOpensOneDisplayAtATime();
    void stillScreenAndInputsCopyNothing();
    void changedInputCopiesAgain_data();
    void changedInputCopiesAgain();
    void equalCopyKeepsThePicture();
    void failedCopyIsTriedAgain();
    void restsUntilSomethingChanges_data();
    void restsUntilSomethingChanges();
    void keepsTickingWhereNothingTellsOfChanges();
};

void TestCycle::initTestCase() {
    DLG_LUPE->Timer1->setEnabled(false);
}

void TestCycle::init() {
    platform::FakePlatform& f = fake();
    f.screen = patternScreen(QSize(640, 480));
    f.monitors.clear();
    f.cursor = QPoint(300, 200);
    f.failCursorPos = f.failGetDC = f.failBlt = f.raiseInReduce = false;
    f.reportsChanges = false;
    f.calls.clear();
    checkZoom(QStringLiteral("RBZ2"));
    DLG_LUPE->MOUSE->setChecked(true);
    DLG_LUPE->INV->setChecked(false);
    DLG_LUPE->SW->setChecked(false);
    DLG_LUPE->CUR_IMG->show();
    DLG_LUPE->show();
    DLG_JLUPE->hide();
}

void TestCycle::viewShowsScreenAroundPointer_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QRect>("rect"); // what the view must show

    const auto rgb32 = QImage::Format_RGB32;
    QTest::newRow("200%") << "RBZ2" << QPoint(300, 200) << false << rgb32
                          << QRect(285, 185, 200, 80);
    QTest::newRow("100% at the origin")
        << "RBZ1" << QPoint(0, 0) << false << rgb32 << QRect(-27, -27, 400, 160);
    QTest::newRow("250%") << "RBZ25" << QPoint(320, 240) << false << rgb32
                          << QRect(308, 228, 160, 64);
    QTest::newRow("300%") << "RBZ3" << QPoint(300, 200) << false << rgb32
                          << QRect(289, 189, 133, 53);
    QTest::newRow("300% inverted")
        << "RBZ3" << QPoint(300, 200) << true << rgb32 << QRect(289, 189, 133, 53);
    QTest::newRow("300% at the bottom-right corner")
        << "RBZ3" << QPoint(639, 479) << false << rgb32 << QRect(628, 468, 133, 53);
    QTest::newRow("400% inverted at the right edge")
        << "RBZ4" << QPoint(630, 100) << true << rgb32 << QRect(621, 91, 100, 40);
    QTest::newRow("800% near the bottom-left")
        << "RBZ8" << QPoint(5, 470) << false << rgb32 << QRect(-1, 464, 50, 20);
    QTest::newRow("1000% inverted at the origin")
        << "RBZ10" << QPoint(0, 0) << true << rgb32 << QRect(-5, -5, 40, 16);
    QTest::newRow("300% on a 16-bit screen, inverted")
        << "RBZ3" << QPoint(20, 200) << true << QImage::Format_RGB16 << QRect(9, 189, 133, 53);
}

// The view's picture is the W x H screen rectangle around the pointer in the screen's format,
// inverted with "Invertieren", black off the screen, shown stretched by pixel replication.
void TestCycle::viewShowsScreenAroundPointer() {
    QFETCH(QString, button);
    QFETCH(QPoint, pointer);
    QFETCH(bool, invert);
    QFETCH(QImage::Format, format);
    QFETCH(QRect, rect);

    fake().screen = patternScreen(QSize(640, 480), format);
    fake().cursor = pointer;
    checkZoom(button);
    DLG_LUPE->INV->setChecked(invert);
    tick();

    QCOMPARE(view().format(), format);
    QString diff = firstDifference(view(), expectedCopy(fake().screen, {}, rect, invert));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    const QImage shown = DLG_LUPE->IMG->rendered();
    QCOMPARE(shown.size(), QSize(400, 160));
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 400; ++x)
            if (shown.pixel(x, y) != view().pixel(x * rect.width() / 400, y * rect.height() / 160))
                QFAIL(qPrintable(QStringLiteral("view pixel (%1, %2)").arg(x).arg(y)));
}

void TestCycle::markerFollowsZoomAndPickUp_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("dPickUp");

    QTest::newRow("100%") << "RBZ1" << 27 << 27;
    QTest::newRow("200%") << "RBZ2" << 31 << 63;
    QTest::newRow("250%") << "RBZ25" << 32 << 72;
    QTest::newRow("300%") << "RBZ3" << 35 << 83;
    QTest::newRow("400%") << "RBZ4" << 37 << 93;
    QTest::newRow("800%") << "RBZ8" << 50 << 138;
    QTest::newRow("1000%") << "RBZ10" << 53 << 149;
}

// The marker sits d pixels right of and below the view's corner; during a pick-up (the icon
// hidden) further out, unclamped.
void TestCycle::markerFollowsZoomAndPickUp() {
    QFETCH(QString, button);
    QFETCH(int, d);
    QFETCH(int, dPickUp);

    checkZoom(button);
    tick();
    QCOMPARE(markerPlace(DLG_LUPE->CUR), QPoint(8 + d, 8 + d));

    DLG_LUPE->CUR_IMG->hide();
    tick();
    QCOMPARE(markerPlace(DLG_LUPE->CUR), QPoint(8 + dPickUp, 8 + dPickUp));
}

// With "Der Maus immer folgen" off and the icon not held, a tick reads nothing and changes
// nothing; holding the icon makes it follow again.
void TestCycle::followOffFreezesTheView() {
    DLG_JLUPE->show();
    tick();
    const qint64 picture = view().cacheKey();
    const qint64 compactPicture = compactView().cacheKey();
    const QPoint marker = markerPlace(DLG_LUPE->CUR);

    DLG_LUPE->MOUSE->setChecked(false);
    fake().cursor = QPoint(100, 100);
    checkZoom(QStringLiteral("RBZ4"));
    fake().calls.clear();
    tick();
    QCOMPARE(fake().calls, QStringList());
    QCOMPARE(view().cacheKey(), picture);
    QCOMPARE(compactView().cacheKey(), compactPicture);
    QCOMPARE(markerPlace(DLG_LUPE->CUR), marker);

    DLG_LUPE->CUR_IMG->hide();
    tick();
    QCOMPARE(fake().count("GetCursorPos"), 1);
    const QString diff =
        firstDifference(view(), expectedCopy(fake().screen, {}, QRect(91, 91, 100, 40), false));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(markerPlace(DLG_LUPE->CUR), QPoint(8 + 93, 8 + 93));
}

// While the compact window shows, it shares the view's pixels and takes the marker's numbers;
// once hidden it is left alone.
void TestCycle::compactViewSharesPictureAndMarker() {
    DLG_JLUPE->show();
    for (const char* button : {"RBZ3", "RBZ10"}) {
        checkZoom(QString::fromLatin1(button));
        tick();
        QVERIFY(!compactView().isNull());
        QCOMPARE(compactView().cacheKey(), view().cacheKey());
        QCOMPARE(compactView().constBits(), view().constBits());
        QCOMPARE(markerPlace(DLG_JLUPE->CUR), markerPlace(DLG_LUPE->CUR));
    }

    DLG_JLUPE->hide();
    const qint64 compactPicture = compactView().cacheKey();
    const QPoint compactMarker = markerPlace(DLG_JLUPE->CUR);
    checkZoom(QStringLiteral("RBZ1"));
    tick();
    QVERIFY(view().cacheKey() != compactPicture);
    QCOMPARE(compactView().cacheKey(), compactPicture);
    QCOMPARE(markerPlace(DLG_JLUPE->CUR), compactMarker);
    QVERIFY(markerPlace(DLG_LUPE->CUR) != compactMarker);
}

// Swapped to the compact window, the main window's view goes on being updated and is what the
// compact window shows; a hidden main window is no pick-up.
void TestCycle::hiddenMainWindowStillUpdates() {
    tick();
    const qint64 before = view().cacheKey();
    DLG_LUPE->hide();
    DLG_JLUPE->show();
    fake().cursor = QPoint(400, 300);
    tick();
    QVERIFY(view().cacheKey() != before);
    QCOMPARE(compactView().constBits(), view().constBits());
    QCOMPARE(markerPlace(DLG_LUPE->CUR), QPoint(8 + 31, 8 + 31));
    const QString diff =
        firstDifference(view(), expectedCopy(fake().screen, {}, QRect(385, 285, 200, 80), false));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCycle::failedCopyGivesWhitePicture_data() {
    QTest::addColumn<bool>("failGetDC");
    QTest::addColumn<bool>("invert");

    QTest::newRow("copy fails") << false << false;
    QTest::newRow("copy fails, inverted") << false << true;
    QTest::newRow("no screen layout") << true << false;
}

// The copy's result is not checked: when it fails the new picture stays white.
void TestCycle::failedCopyGivesWhitePicture() {
    QFETCH(bool, failGetDC);
    QFETCH(bool, invert);

    fake().failGetDC = failGetDC;
    fake().failBlt = !failGetDC;
    DLG_LUPE->INV->setChecked(invert);
    checkZoom(QStringLiteral("RBZ3"));
    tick();
    QImage white(133, 53, QImage::Format_RGB32);
    white.fill(Qt::white);
    QCOMPARE(view().format(), fake().format());
    const QString diff = firstDifference(view(), white);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// Each tick reads the pointer once, takes the screen's layout of now and copies once.
void TestCycle::eachTickReadsThePointerOnce() {
    const QStringList one{"GetCursorPos", "GetDC", "BitBlt"};
    for (int i = 0; i < 3; ++i)
        tick();
    QCOMPARE(fake().calls, one + one + one);
}

// When the pointer cannot be read the tick raises before it takes the screen's layout, and the
// view and marker stay as they were.
void TestCycle::unreadablePointerEndsTheTick() {
    tick();
    const qint64 picture = view().cacheKey();
    const QPoint marker = markerPlace(DLG_LUPE->CUR);
    fake().failCursorPos = true;
    fake().calls.clear();
    checkZoom(QStringLiteral("RBZ8"));
    QVERIFY_THROWS_EXCEPTION(Exception, tick());
    QCOMPARE(fake().calls, QStringList{"GetCursorPos"});
    QCOMPARE(view().cacheKey(), picture);
    QCOMPARE(markerPlace(DLG_LUPE->CUR), marker);
}

// A failure at every tick: the display opens once the failing tick has returned, ticks go on
// while it is open and open no second one, the pick-up ends before it opens; once it is closed
// the same failure, still repeating, shows no more; after a working tick it shows again.
void TestCycle::repeatedFailureOpensOneDisplayAtATime() {
    fake().failCursorPos = true;
    const int suppressedBefore = Application->suppressedFailures();

    // Three failing ticks in a row before the loop runs: one display is pending.
    for (int i = 0; i < 3; ++i)
        DLG_LUPE->Timer1->OnTimer(DLG_LUPE->Timer1);
    QVERIFY(!Application->displayOpen());
    QCOMPARE(Application->suppressedFailures(), suppressedBefore + 2);

    // A pick-up in progress: the left button went down on the magnifier icon and is held.
    ReleaseCounter releases;
    DLG_LUPE->CUR_IMG->installEventFilter(&releases);
    QTest::mousePress(DLG_LUPE->CUR_IMG, Qt::LeftButton, {}, QPoint(16, 16));
    QCOMPARE(Application->GetCapture(), DLG_LUPE->CUR_IMG);

    testsupport::MessageBoxWatcher watcher;
    int ticksAtOpen = -1;
    int releasesAtOpen = -1;
    bool iconShownAtOpen = false;
    bool openFlagSeen = false;
    watcher.acceptNow = [&](QMessageBox*) {
        const int ticks = fake().count("GetCursorPos");
        if (ticksAtOpen < 0) {
            ticksAtOpen = ticks;
            releasesAtOpen = releases.releases;
            iconShownAtOpen = DLG_LUPE->CUR_IMG->isVisible();
            openFlagSeen = Application->displayOpen();
        }
        // Keep the first display open until the timer's own ticks have failed three times more.
        return ticks >= ticksAtOpen + 3;
    };
    DLG_LUPE->Timer1->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen.size() == 1 && !Application->displayOpen(), 10000);
    // The ticks go on failing after the dismissal and open nothing more.
    const int ticksAtClose = fake().count("GetCursorPos");
    QTRY_VERIFY_WITH_TIMEOUT(fake().count("GetCursorPos") >= ticksAtClose + 4, 10000);
    QCOMPARE(watcher.seen.size(), 1);
    QVERIFY(!Application->displayOpen());
    DLG_LUPE->CUR_IMG->removeEventFilter(&releases);

    QVERIFY(openFlagSeen);
    QCOMPARE(releasesAtOpen, 1);
    QVERIFY(iconShownAtOpen);
    QCOMPARE(Application->GetCapture(), nullptr);
    QCOMPARE(watcher.mostOpen, 1);
    QVERIFY(Application->suppressedFailures() >= suppressedBefore + 2 + 3 + 4);

    // A working tick, then the same failure: it shows again.
    fake().failCursorPos = false;
    QTRY_VERIFY_WITH_TIMEOUT(fake().count("BitBlt") > 0, 10000);
    fake().failCursorPos = true;
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen.size() == 2 && !Application->displayOpen(), 10000);
    DLG_LUPE->Timer1->setEnabled(false);
    fake().failCursorPos = false;
    for (const auto& seen : watcher.seen) {
        QVERIFY2(seen.text.contains(QStringLiteral("Mauszeiger")), qPrintable(seen.text));
        QVERIFY2(seen.text.endsWith(QLatin1Char('.')) && !seen.text.endsWith(QStringLiteral("..")),
                 qPrintable(seen.text));
        QCOMPARE(seen.title, Application->Title());
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    // The ticks work again once the pointer can be read.
    fake().calls.clear();
    tick();
    QCOMPARE(fake().count("BitBlt"), 1);
}

namespace {

// The view's picture is exactly the screen rectangle it shows.
QString viewDiffers(const QRect& rect, bool invert = false) {
    return firstDifference(view(), expectedCopy(fake().screen, {}, rect, invert));
}

} // namespace

// A screen that reports its changes and has none, with the pointer and every control as they
// were: the tick asks once, reads the pointer, copies nothing and repaints nothing, while the
// marker and the compact window's stacking are kept up as every tick does.
void TestCycle::stillScreenAndInputsCopyNothing() {
    fake().reportsChanges = true;
    DLG_JLUPE->show();
    DLG_LUPE->P1->setTag(1);
    tick();
    const int copies = fake().copies;
    const qint64 picture = view().cacheKey();
    DLG_LUPE->CUR->move(0, 0); // moved by someone else: put back by the next tick
    fake().calls.clear();
    const int questions = fake().changeQuestions;
    for (int i = 0; i < 3; ++i)
        tick();
    QCOMPARE(fake().calls, (QStringList{"GetCursorPos", "GetCursorPos", "GetCursorPos"}));
    QCOMPARE(fake().changeQuestions, questions + 3);
    QCOMPARE(fake().copies, copies);
    QCOMPARE(view().cacheKey(), picture);
    QCOMPARE(compactView().cacheKey(), picture);
    QCOMPARE(markerPlace(DLG_LUPE->CUR), QPoint(8 + 31, 8 + 31));

    // A change of the screen under the still pointer shows at the next tick, exact.
    fake().screen.setPixel(300, 200, qRgb(1, 2, 3));
    tick();
    QCOMPARE(fake().copies, copies + 1);
    QVERIFY(view().cacheKey() != picture);
    QCOMPARE(compactView().cacheKey(), view().cacheKey());
    QCOMPARE(view().pixel(15, 15), qRgb(1, 2, 3));
    const QString diff = viewDiffers(QRect(285, 185, 200, 80));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    DLG_JLUPE->hide();
}

void TestCycle::changedInputCopiesAgain_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QRect>("rect"); // what the view shows afterwards
    QTest::addColumn<bool>("invert");

    QTest::newRow("pointer") << "pointer" << QRect(286, 185, 200, 80) << false;
    QTest::newRow("zoom") << "zoom" << QRect(289, 189, 133, 53) << false;
    QTest::newRow("invert") << "invert" << QRect(285, 185, 200, 80) << true;
    QTest::newRow("greys") << "greys" << QRect() << false;
    QTest::newRow("pick-up") << "pick-up" << QRect(285, 185, 200, 80) << false;
    QTest::newRow("compact window") << "compact" << QRect(285, 185, 200, 80) << false;
    QTest::newRow("a tick that the greys ended") << "greys failed" << QRect() << false;
}

// Over a still screen, a change of anything the picture is made of copies again at the next
// tick and the view is exact; so does a tick after one that a failure ended before the view
// was done.
void TestCycle::changedInputCopiesAgain() {
    QFETCH(QString, change);
    QFETCH(QRect, rect);
    QFETCH(bool, invert);

    fake().reportsChanges = true;
    tick();
    tick();
    int copies = fake().copies;
    if (change == "pointer")
        fake().cursor += QPoint(1, 0);
    else if (change == "zoom")
        checkZoom(QStringLiteral("RBZ3"));
    else if (change == "invert")
        DLG_LUPE->INV->setChecked(true);
    else if (change == "greys")
        DLG_LUPE->SW->setChecked(true);
    else if (change == "pick-up")
        DLG_LUPE->CUR_IMG->hide();
    else if (change == "compact")
        DLG_JLUPE->show();
    else if (change == "greys failed") {
        DLG_LUPE->SW->setChecked(true);
        fake().raiseInReduce = true;
        QVERIFY_THROWS_EXCEPTION(platform::Error, tick());
        fake().raiseInReduce = false;
        QCOMPARE(view().format(), fake().format()); // the copy in its colours
        copies = fake().copies;
    }
    tick();
    QCOMPARE(fake().copies, copies + 1);
    if (change.startsWith(QLatin1String("greys"))) {
        QCOMPARE(view().format(), QImage::Format_Indexed8);
    } else {
        const QString diff = viewDiffers(rect, invert);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
    if (change == "compact")
        QCOMPARE(compactView().cacheKey(), view().cacheKey());
    if (change == "pick-up")
        QCOMPARE(markerPlace(DLG_LUPE->CUR), QPoint(8 + 63, 8 + 63));
    tick();
    QCOMPARE(fake().copies, copies + 1); // and then rests again
}

// A platform that cannot tell whether the screen changed: each tick copies, but a copy equal to
// the last one leaves the picture (and so the view's repaint) alone; a different one shows.
void TestCycle::equalCopyKeepsThePicture() {
    DLG_LUPE->SW->setChecked(true);
    tick();
    const qint64 picture = view().cacheKey();
    const int copies = fake().copies;
    tick();
    QCOMPARE(fake().copies, copies + 1);
    QCOMPARE(view().cacheKey(), picture);

    fake().screen.setPixel(484, 264, qRgb(255, 255, 255));
    tick();
    QVERIFY(view().cacheKey() != picture);
    QCOMPARE(view().pixel(199, 79), qRgb(255, 255, 255));
    DLG_LUPE->SW->setChecked(false);
    tick();
    const QString diff = viewDiffers(QRect(285, 185, 200, 80));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// A copy that failed is not taken for the screen's picture: the next tick copies again even
// though the screen reports no change.
void TestCycle::failedCopyIsTriedAgain() {
    fake().reportsChanges = true;
    fake().failBlt = true;
    tick();
    QCOMPARE(view().pixel(0, 0), qRgb(255, 255, 255));
    fake().failBlt = false;
    tick();
    const QString diff = viewDiffers(QRect(285, 185, 200, 80));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCycle::restsUntilSomethingChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QRect>("rect"); // what the view shows afterwards
    QTest::addColumn<bool>("invert");

    QTest::newRow("pointer moved") << "pointer" << QRect(290, 185, 200, 80) << false;
    QTest::newRow("screen changed") << "screen" << QRect(285, 185, 200, 80) << false;
    QTest::newRow("zoom") << "zoom" << QRect(289, 189, 133, 53) << false;
    QTest::newRow("invert") << "invert" << QRect(285, 185, 200, 80) << true;
    QTest::newRow("pick-up") << "pick-up" << QRect(285, 185, 200, 80) << false;
    QTest::newRow("compact window") << "compact" << QRect(285, 185, 200, 80) << false;
    QTest::newRow("follow on again") << "follow" << QRect(290, 185, 200, 80) << false;
}

// With the real timer: once a tick finds nothing changed the ticks stop, watching the pointer
// and the copied rectangle, until the window system or a control tells of a change; the next
// tick then comes at once and the view is exact.
void TestCycle::restsUntilSomethingChanges() {
    QFETCH(QString, change);
    QFETCH(QRect, rect);
    QFETCH(bool, invert);

    fake().reportsChanges = true;
    fake().watches = true;
    TTimer* timer = DLG_LUPE->Timer1;
    if (change == "follow") {
        // Frozen, the ticks rest without asking the window system anything.
        DLG_LUPE->MOUSE->setChecked(false);
        const int watches = fake().watchesSet;
        timer->setEnabled(true);
        QTRY_VERIFY(timer->resting());
        QCOMPARE(fake().watchesSet, watches);
    } else {
        timer->setEnabled(true);
        QTRY_VERIFY(timer->resting());
        QVERIFY(fake().watching());
        QCOMPARE(fake().watchedRect, QRect(285, 185, 200, 80));
        QCOMPARE(fake().watchedPointer, QPoint(300, 200));
    }
    fake().calls.clear();
    QTest::qWait(400);
    QCOMPARE(fake().calls, QStringList()); // no tick while resting

    const int copies = fake().copies;
    if (change == "pointer") {
        fake().cursor += QPoint(5, 0);
        fake().fireWatch();
    } else if (change == "screen") {
        fake().screen.setPixel(300, 200, qRgb(1, 2, 3));
        fake().fireWatch();
    } else if (change == "zoom") {
        checkZoom(QStringLiteral("RBZ3"));
    } else if (change == "invert") {
        DLG_LUPE->INV->setChecked(true);
    } else if (change == "pick-up") {
        DLG_LUPE->CUR_IMG->hide();
    } else if (change == "compact") {
        DLG_JLUPE->show();
        DLG_LUPE->hide();
    } else if (change == "follow") {
        fake().cursor += QPoint(5, 0);
        DLG_LUPE->MOUSE->setChecked(true);
    }
    QVERIFY(!fake().watching());
    // The next tick comes from the event loop at once, not an interval later.
    QTRY_VERIFY_WITH_TIMEOUT(fake().copies > copies, 100);
    const QString diff = viewDiffers(rect, invert);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (change == "compact")
        QCOMPARE(compactView().cacheKey(), view().cacheKey());
    // And rests again once nothing changes any more.
    QTRY_VERIFY(timer->resting());
    timer->setEnabled(false);
    fake().watches = false;
    fake().fireWatch(); // the rest ends as a change ends it
}

// Where the window system cannot tell of changes, and while the pinned compact window shows,
// the view does not stop looking: the one rests never, the other watches the whole screen.
void TestCycle::keepsTickingWhereNothingTellsOfChanges() {
    fake().reportsChanges = true;
    TTimer* timer = DLG_LUPE->Timer1;
    timer->setEnabled(true);
    QTest::qWait(500);
    QVERIFY(!timer->resting());
    QVERIFY(fake().count("GetCursorPos") >= 2);
    timer->setEnabled(false);

    fake().watches = true;
    DLG_JLUPE->show();
    DLG_LUPE->P1->setTag(1);
    timer->setEnabled(true);
    QTRY_VERIFY(timer->resting());
    QVERIFY(fake().watchedRect.isEmpty()); // anything drawn anywhere may cover it
    timer->setEnabled(false);
    DLG_LUPE->P1->setTag(0);
    fake().watches = false;
    fake().fireWatch(); // the rest ends as a change ends it
}

int main(int argc, char** argv) {
    TestCycle test;
    return testsupport::runWithForms(test, argc, argv);
}
#include "test_cycle.moc"
