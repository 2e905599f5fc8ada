// The large views' geometry: the copy exact at whole screen pixels, the push and the centred
// follow, the bounds a copy keeps to, and the strut a docked strip reserves.
#include "magnifier/largeview.h"

#include <QTest>

using magnifier::Edge;
using magnifier::Follow;
using magnifier::LargeView;

class TestLargeView : public QObject {
    Q_OBJECT
private slots:
    void exactAtEverySize_data();
    void exactAtEverySize();
    void follows_data();
    void follows();
    void strips();
};

void TestLargeView::exactAtEverySize_data() {
    QTest::addColumn<QSize>("area");
    QTest::addColumn<float>("z");
    QTest::addColumn<QRect>("view"); // where the view lies in the area
    QTest::addColumn<QSize>("copy");

    QTest::newRow("divides evenly")
        << QSize(800, 400) << 2.0f << QRect(0, 0, 800, 400) << QSize(400, 200);
    QTest::newRow("a remainder, centred")
        << QSize(592, 292) << 10.0f << QRect(1, 1, 590, 290) << QSize(59, 29);
    QTest::newRow("250 %") << QSize(1000, 333) << 2.5f << QRect(0, 0, 1000, 333) << QSize(400, 133);
    QTest::newRow("3200 % of a monitor")
        << QSize(1920, 1080) << 32.0f << QRect(0, 12, 1920, 1056) << QSize(60, 33);
    QTest::newRow("smaller than one pixel")
        << QSize(10, 10) << 32.0f << QRect(-11, -11, 32, 32) << QSize(1, 1);
}

void TestLargeView::exactAtEverySize() {
    QFETCH(QSize, area);
    QFETCH(float, z);
    QFETCH(QRect, view);
    QFETCH(QSize, copy);
    QCOMPARE(magnifier::exactViewRect(area, z), view);
    QCOMPARE(magnifier::copySize(area, z), copy);
    // The view shows each screen pixel exactly z pixels wide: its copy is the same.
    QCOMPARE(magnifier::copySize(view.size(), z), copy);
}

void TestLargeView::follows_data() {
    QTest::addColumn<int>("follow");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QRect>("last"); // empty: none
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QRect>("rect");

    // A view of 800 x 400 at 200 %: 400 x 200 screen pixels; the push margin is 66 x 33.
    const QRect screen(0, 0, 1920, 1080);
    const QRect last(700, 600, 400, 200);
    const auto push = static_cast<int>(Follow::Push);
    const auto centred = static_cast<int>(Follow::Centred);
    QTest::newRow("first, centred") << push << screen << QRect() << QPoint(900, 700) << last;
    QTest::newRow("push: within the margin, still")
        << push << screen << last << QPoint(1000, 760) << last;
    QTest::newRow("push: past the right margin")
        << push << screen << last << QPoint(1100, 700) << QRect(767, 600, 400, 200);
    QTest::newRow("push: past the top margin")
        << push << screen << last << QPoint(900, 610) << QRect(700, 577, 400, 200);
    QTest::newRow("push: another size starts centred")
        << push << screen << QRect(0, 0, 300, 200) << QPoint(900, 700) << last;
    QTest::newRow("centred moves with the centre")
        << centred << screen << last << QPoint(1000, 780) << QRect(800, 680, 400, 200);
    QTest::newRow("kept on the monitor at its corner")
        << centred << screen << QRect() << QPoint(5, 1075) << QRect(0, 880, 400, 200);
    QTest::newRow("kept below a strip") << centred << QRect(0, 360, 1920, 720) << QRect()
                                        << QPoint(900, 365) << QRect(700, 360, 400, 200);
    QTest::newRow("bounds smaller than the copy: cut to them")
        << centred << QRect(100, 100, 300, 100) << QRect() << QPoint(200, 150)
        << QRect(100, 100, 300, 100);
}

void TestLargeView::follows() {
    QFETCH(int, follow);
    QFETCH(QRect, bounds);
    QFETCH(QRect, last);
    QFETCH(QPoint, centre);
    QFETCH(QRect, rect);
    const LargeView view{QSize(800, 400), static_cast<Follow>(follow), bounds};
    const std::optional<QRect> before = last.isEmpty() ? std::nullopt : std::optional(last);
    QCOMPARE(magnifier::largeCaptureRect(view, 2.0f, centre, before), rect);
}

void TestLargeView::strips() {
    // Two monitors side by side, the right one lower: the strut counts from the desktop's edges.
    const QRect desktop(0, 0, 3840, 1200);
    const QRect right(1920, 120, 1920, 1080);
    const QRect top = magnifier::dockedStrip(Edge::Top, right, 0, 168);
    QCOMPARE(top, QRect(1920, 120, 1920, 360));
    const std::array<std::uint32_t, 12> t{0, 0, 480, 0, 0, 0, 0, 0, 1920, 3839, 0, 0};
    QCOMPARE(magnifier::strutPartial(Edge::Top, top, desktop), t);
    QCOMPARE(magnifier::besideStrip(Edge::Top, right, top), QRect(1920, 480, 1920, 720));

    const QRect bottom = magnifier::dockedStrip(Edge::Bottom, right, 500, 168);
    QCOMPARE(bottom, QRect(1920, 700, 1920, 500));
    const std::array<std::uint32_t, 12> b{0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 1920, 3839};
    QCOMPARE(magnifier::strutPartial(Edge::Bottom, bottom, desktop), b);
    QCOMPARE(magnifier::besideStrip(Edge::Bottom, right, bottom), QRect(1920, 120, 1920, 580));

    // A chosen height within the design's height and the monitor's.
    QCOMPARE(magnifier::dockedStrip(Edge::Top, right, 20, 168).height(), 168);
    QCOMPARE(magnifier::dockedStrip(Edge::Top, right, 5000, 168).height(), 1080);
}

QTEST_APPLESS_MAIN(TestLargeView)
#include "test_largeview.moc"
