// The message display while the windows run: whose it is, what it keeps on top, that the
// windows stay usable, and which failures open it again.

#include "components/application.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "support/formsapp.h"
#include "support/messageboxwatcher.h"

#include <QApplication>
#include <QTest>

using testsupport::fake;

namespace {

// One timer tick as the timer delivers it: through the dispatch, failures caught.
void timerTick() {
    DLG_LUPE->Timer1->OnTimer(DLG_LUPE->Timer1);
}

// Lets a pending display open and waits until the watcher has dismissed it.
void settle() {
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(!Application->displayOpen(), 5000);
}

} // namespace

class TestDisplay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void belongsToTheWindowInUse_data();
    void belongsToTheWindowInUse();
    void windowsStayUsableWhileOpen();
    void whichFailuresShowAgain_data();
    void whichFailuresShowAgain();
};

void TestDisplay::initTestCase() {
    DLG_LUPE->Timer1->setEnabled(false);
}

void TestDisplay::init() {
    fake().failCursorPos = false;
    fake().raiseInReduce = false;
    DLG_LUPE->SW->setChecked(false);
    DLG_LUPE->MOUSE->setChecked(true);
    DLG_JLUPE->hide();
    DLG_LUPE->show();
    // A working tick: no failure is remembered as shown.
    timerTick();
}

void TestDisplay::cleanup() {
    fake().failCursorPos = false;
    fake().raiseInReduce = false;
    if (DLG_LUPE->P1->Tag() != 1)
        DLG_LUPE->IMG1Click(nullptr);
    settle();
}

void TestDisplay::belongsToTheWindowInUse_data() {
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("onTop"); // the display stays on top

    QTest::newRow("main window pinned") << true << false << true;
    QTest::newRow("main window released") << false << false << false;
    QTest::newRow("compact window") << true << true << true;
}

// The display is a window of the program's visible window, so the window manager keeps it
// above that window, and it stays on top where that window does.
void TestDisplay::belongsToTheWindowInUse() {
    QFETCH(bool, pinned);
    QFETCH(bool, compact);
    QFETCH(bool, onTop);

    if (!pinned)
        DLG_LUPE->IMG1Click(nullptr);
    QCOMPARE(DLG_LUPE->P1->Tag(), pinned ? 1 : 0);
    if (compact)
        DLG_LUPE->IMGDblClick(nullptr);
    TForm* const expected = compact ? static_cast<TForm*>(DLG_JLUPE) : DLG_LUPE;
    QVERIFY(expected->isVisible());

    testsupport::MessageBoxWatcher watcher;
    QWidget* parent = nullptr;
    bool stayOnTop = false;
    watcher.acceptNow = [&](QMessageBox* box) {
        parent = box->parentWidget();
        stayOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        return true;
    };
    fake().failCursorPos = true;
    timerTick();
    settle();
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(parent, expected);
    QCOMPARE(stayOnTop, onTop);
}

// While the display is open nothing is blocked: the main window takes clicks and ticks go on.
void TestDisplay::windowsStayUsableWhileOpen() {
    testsupport::MessageBoxWatcher watcher;
    bool keepOpen = true;
    watcher.acceptNow = [&](QMessageBox*) { return !keepOpen; };
    fake().failCursorPos = true;
    timerTick();
    QCoreApplication::processEvents();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen.size() == 1, 5000);
    QVERIFY(Application->displayOpen());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // A click on BTN folds the window.
    const QString caption = DLG_LUPE->BTN->Caption();
    QTest::mouseClick(DLG_LUPE->BTN, Qt::LeftButton);
    QVERIFY(DLG_LUPE->BTN->Caption() != caption);
    QTest::mouseClick(DLG_LUPE->BTN, Qt::LeftButton);
    QCOMPARE(DLG_LUPE->BTN->Caption(), caption);

    // Ticks run and work while the box is open, and a new failure opens no second box.
    fake().failCursorPos = false;
    fake().calls.clear();
    timerTick();
    QCOMPARE(fake().count("BitBlt"), 1);
    fake().raiseInReduce = true;
    DLG_LUPE->SW->setChecked(true);
    timerTick();
    QCoreApplication::processEvents();
    QCOMPARE(watcher.mostOpen, 1);

    keepOpen = false;
    settle();
    QCOMPARE(watcher.seen.size(), 1);
}

void TestDisplay::whichFailuresShowAgain_data() {
    // Steps: "pointer" a tick that cannot read the pointer, "greys" a tick whose grey conversion
    // fails, "tick" a working tick, "click" a working handler of another control.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("shown");

    QTest::newRow("the same failure repeated") << QStringList{"pointer", "pointer", "pointer"} << 1;
    QTest::newRow("the same failure after a working tick")
        << QStringList{"pointer", "tick", "pointer"} << 2;
    QTest::newRow("another handler working in between")
        << QStringList{"pointer", "click", "pointer"} << 1;
    QTest::newRow("another failure") << QStringList{"pointer", "greys"} << 2;
    QTest::newRow("back and forth") << QStringList{"pointer", "greys", "pointer", "greys"} << 4;
}

// The failure just shown is not shown again while it repeats unchanged; another message, or
// the same after the failing handler has worked again, opens the display again. Each display
// is dismissed before the next step.
void TestDisplay::whichFailuresShowAgain() {
    QFETCH(QStringList, steps);
    QFETCH(int, shown);

    testsupport::MessageBoxWatcher watcher;
    for (const QString& step : steps) {
        fake().failCursorPos = step == QLatin1String("pointer");
        fake().raiseInReduce = step == QLatin1String("greys");
        DLG_LUPE->SW->setChecked(step == QLatin1String("greys"));
        if (step == QLatin1String("click"))
            QTest::mouseClick(DLG_LUPE->BTN, Qt::LeftButton);
        else
            timerTick();
        settle();
    }
    QCOMPARE(watcher.seen.size(), shown);
    QCOMPARE(watcher.mostOpen, 1);
}

int main(int argc, char** argv) {
    TestDisplay test;
    return testsupport::runWithForms(test, argc, argv);
}
#include "test_display.moc"
