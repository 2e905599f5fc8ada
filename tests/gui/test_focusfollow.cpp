// Following the text caret on the real forms and the fake platform, with a fake tracker: the
// view stays still while a line is typed and the marker moves with the caret; the view moves
// once near its edge, at once on a new line, another field or zoom; a focused widget without a
// caret shows from its start; the user is told once when the desktop's switch turns on.
#define QTEST_QPA_MOUSE_HANDLING

#include "components/application.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "forms/viewmenu.h"
#include "support/fakefocus.h"
#include "support/formsapp.h"
#include "support/messageboxwatcher.h"

#include <QAction>
#include <QTest>

using testsupport::fake;
using testsupport::viewOrigin;

namespace {

testsupport::FakeFocusTracker* g_tracker = nullptr;

constexpr int kLine = 16;
const QRect kField(100, 200, 500, 24);

void tick() {
    DLG_LUPE->Timer1Timer(nullptr);
}

// The marker's tip (its top-left pixel) in the view.
QPoint markerTip() {
    return {DLG_LUPE->CUR->Left() - DLG_LUPE->IMG->Left(),
            DLG_LUPE->CUR->Top() - DLG_LUPE->IMG->Top()};
}

// The caret at column `col` of the field's line `line`, as the bus tells it, and a tick.
void caretAt(int col, int line = 0, bool arrived = false, QRect field = kField) {
    platform::FocusReport r;
    r.point = field.topLeft() + QPoint(4 + col * 8, 4 + line * kLine);
    r.caretHeight = kLine;
    r.field = field;
    r.focusChanged = arrived;
    g_tracker->report(r);
    tick();
}

} // namespace

class TestFocusFollow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typingKeepsTheViewStill();
    void zoomAndPointer();
    void widgetWithoutCaret();
    void newestReportAtTheTick();
    void switchTurnedOnIsToldOnce();
};

void TestFocusFollow::initTestCase() {
    DLG_LUPE->Timer1->setEnabled(false);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_LUPE));
}

void TestFocusFollow::init() {
    fake().cursor = QPoint(300, 100);
    DLG_LUPE->RBZ2->setChecked(true);
    DLG_LUPE->viewMenu()->followAction()->trigger();
    QVERIFY(g_tracker->listening());
}

void TestFocusFollow::cleanup() {
    if (DLG_LUPE->viewMenu()->followAction()->isChecked())
        DLG_LUPE->viewMenu()->followAction()->trigger();
}

// At 200 % the view is 200 screen pixels wide. The field's start shows; 20 characters along
// the line leave the view where it is while the marker goes with the caret; the 21st comes
// within an eighth of the edge and moves the view once, the caret at two fifths of it; a new
// line and another field move it at once.
void TestFocusFollow::typingKeepsTheViewStill() {
    const auto markerOnCaret = [](int col, int line, QPoint origin) {
        const QPoint foot = kField.topLeft() + QPoint(4 + col * 8, 4 + (line + 1) * kLine);
        const QPoint want = (foot - origin) * 2;
        const QPoint got = markerTip();
        return std::abs(got.x() - want.x()) <= 2 && std::abs(got.y() - want.y()) <= 2;
    };
    caretAt(0, 0, true);
    const QPoint start = viewOrigin();
    QCOMPARE(start.x(), kField.left() - 6);
    QCOMPARE(start.y(), kField.top() + 4 + kLine / 2 - 40); // the line in the middle
    QVERIFY(markerOnCaret(0, 0, start));
    for (int col = 1; col <= 20; ++col) {
        caretAt(col);
        QCOMPARE(viewOrigin(), start);
        QVERIFY2(markerOnCaret(col, 0, start), qPrintable(QString::number(col)));
    }
    caretAt(21);
    const QPoint moved = viewOrigin();
    QCOMPARE(moved, QPoint(kField.left() + 4 + 21 * 8 - 80, start.y()));
    QVERIFY(markerOnCaret(21, 0, moved));
    caretAt(22);
    QCOMPARE(viewOrigin(), moved);

    caretAt(0, 1); // Enter: the next line's start, at once
    const QPoint nextLine = viewOrigin();
    QCOMPARE(nextLine, QPoint(kField.left() - 6, start.y() + kLine));
    QVERIFY(markerOnCaret(0, 1, nextLine));

    const QRect other(100, 300, 120, 24); // Tab: a narrow field, shown from its start
    caretAt(3, 0, true, other);
    QCOMPARE(viewOrigin().x(), other.left() - 6);
}

// Another zoom places the view afresh around the same caret; a pointer motion hands the view
// back (the marker in its place), and the next caret is placed afresh.
void TestFocusFollow::zoomAndPointer() {
    caretAt(30, 0, true);
    const int x = kField.left() + 4 + 30 * 8;
    QCOMPARE(viewOrigin().x(), x - 80);
    DLG_LUPE->RBZ4->setChecked(true); // 100 pixels wide
    tick();
    QCOMPARE(viewOrigin().x(), x - 40);
    const QPoint tip = markerTip();
    QVERIFY(std::abs(tip.x() - 40 * 4) <= 4);

    fake().cursor = QPoint(320, 110);
    tick();
    QCOMPARE(viewOrigin(), QPoint(320, 110) - QPoint(9, 9));
    QCOMPARE(markerTip(), QPoint(9 + 28, 9 + 28)); // where it always is at 400 %
    caretAt(31);
    QCOMPARE(viewOrigin().x(), x + 8 - 40);
}

// A focused widget that has no caret (a button) shows from its start, its marker at its foot.
void TestFocusFollow::widgetWithoutCaret() {
    const QRect button(200, 150, 80, 30);
    platform::FocusReport r;
    r.point = button.center();
    r.field = button;
    r.focusChanged = true;
    g_tracker->report(r);
    tick();
    QCOMPARE(viewOrigin(), QPoint(button.left() - 6, button.top() + 15 - 40));
}

// Reports between two ticks place nothing until the tick, which takes the newest of them. Where
// the pointer moved too between the same two ticks, the pointer leads; the next report takes
// the lead again.
void TestFocusFollow::newestReportAtTheTick() {
    caretAt(0, 0, true);
    const QPoint start = viewOrigin();
    const QRect far(300, 360, 300, 24);
    const auto reportMany = [&] {
        for (int col = 0; col < 5; ++col) {
            platform::FocusReport r;
            r.point = (col % 2 == 0 ? far : kField).topLeft() + QPoint(4 + col * 8, 4);
            r.caretHeight = kLine;
            r.field = col % 2 == 0 ? far : kField;
            r.focusChanged = true;
            g_tracker->report(r);
        }
    };
    reportMany();
    QCOMPARE(viewOrigin(), start); // nothing placed before the tick
    tick();
    QCOMPARE(viewOrigin().x(), far.left() - 6); // the last one, in the far field
    QVERIFY(viewOrigin().y() > far.top() - 80 && viewOrigin().y() < far.top());
    tick(); // the pointer has not moved since: the caret keeps the lead
    QCOMPARE(viewOrigin().x(), far.left() - 6);

    caretAt(0, 0, true);
    reportMany();
    fake().cursor = QPoint(60, 50);
    tick();
    QCOMPARE(viewOrigin(), QPoint(60, 50) - QPoint(15, 15));
    caretAt(1);
    QCOMPARE(viewOrigin().x(), kField.left() - 6);
}

// The desktop's switch turned on while following tells the user once that open programs
// report from their next focus change; a second time tells nothing.
void TestFocusFollow::switchTurnedOnIsToldOnce() {
    testsupport::MessageBoxWatcher watcher;
    g_tracker->switchOnElsewhere();
    QTRY_COMPARE(watcher.seen.size(), 1);
    QVERIFY(watcher.seen[0].text.contains(QStringLiteral("das nächste Mal")));
    QVERIFY(watcher.seen[0].text.contains(QStringLiteral("Neustart")));
    g_tracker->switchOnElsewhere();
    QTest::qWait(100);
    QCOMPARE(watcher.seen.size(), 1);
}

int main(int argc, char** argv) {
    auto tracker = std::make_unique<testsupport::FakeFocusTracker>();
    g_tracker = tracker.get();
    platform::installFocusTracker(std::move(tracker));
    TestFocusFollow test;
    return testsupport::runWithForms(test, argc, argv);
}

#include "test_focusfollow.moc"
