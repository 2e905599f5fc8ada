#include "magnifier/zoom.h"

#include <QTest>

#include <array>
#include <limits>

using magnifier::captureRect;
using magnifier::markerDistance;
using magnifier::zoomFromButtons;

namespace {
// Checked states in the order the buttons are examined: RBZ1, RBZ2, RBZ3, RBZ4, RBZ10, RBZ25,
// RBZ8.
using Buttons = std::array<bool, 7>;
Buttons only(int index) {
    Buttons b{};
    b[static_cast<size_t>(index)] = true;
    return b;
}
} // namespace

class TestZoom : public QObject {
    Q_OBJECT
private slots:
    void geometryPerLevel_data();
    void geometryPerLevel();
    void laterCheckedButtonWins_data();
    void laterCheckedButtonWins();
    void rectangleIsNotClamped_data();
    void rectangleIsNotClamped();
    void noZoomFallsBackToDefault_data();
    void noZoomFallsBackToDefault();
};

void TestZoom::geometryPerLevel_data() {
    QTest::addColumn<int>("button"); // index in the examination order
    QTest::addColumn<float>("z");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("dPickUp");

    QTest::newRow("100%") << 0 << 1.0f << 27 << 400 << 160 << 27 << 27;
    QTest::newRow("200%") << 1 << 2.0f << 15 << 200 << 80 << 31 << 63;
    QTest::newRow("250%") << 5 << 2.5f << 12 << 160 << 64 << 32 << 72;
    QTest::newRow("300%") << 2 << 3.0f << 11 << 133 << 53 << 35 << 83;
    QTest::newRow("400%") << 3 << 4.0f << 9 << 100 << 40 << 37 << 93;
    QTest::newRow("800%") << 6 << 8.0f << 6 << 50 << 20 << 50 << 138;
    QTest::newRow("1000%") << 4 << 10.0f << 5 << 40 << 16 << 53 << 149;
}

// From the one checked button to the copy rectangle and the marker, for every zoom level.
void TestZoom::geometryPerLevel() {
    QFETCH(int, button);
    QFETCH(float, z);
    QFETCH(int, c);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, d);
    QFETCH(int, dPickUp);

    QCOMPARE(zoomFromButtons(only(button)), z);

    const QPoint pointer(700, 300);
    const magnifier::Capture cap = captureRect(z, pointer);
    QCOMPARE(cap.offset, c);
    QCOMPARE(cap.rect, QRect(700 - c, 300 - c, w, h));

    QCOMPARE(markerDistance(z, cap.offset, false), d);
    QCOMPARE(markerDistance(z, cap.offset, true), dPickUp);
}

void TestZoom::laterCheckedButtonWins_data() {
    QTest::addColumn<Buttons>("checked");
    QTest::addColumn<float>("z");

    //                                 RBZ1   RBZ2   RBZ3   RBZ4   RBZ10  RBZ25  RBZ8
    QTest::newRow("100 and 200") << Buttons{true, true, false, false, false, false, false} << 2.0f;
    QTest::newRow("1000 and 250") << Buttons{false, false, false, false, true, true, false} << 2.5f;
    QTest::newRow("250 and 800") << Buttons{false, false, false, false, false, true, true} << 8.0f;
    QTest::newRow("400 and 1000") << Buttons{false, false, false, true, true, false, false}
                                  << 10.0f;
    QTest::newRow("all") << Buttons{true, true, true, true, true, true, true} << 8.0f;
}

// Each checked button sets the factor in turn, so the last one examined decides.
void TestZoom::laterCheckedButtonWins() {
    QFETCH(Buttons, checked);
    QFETCH(float, z);
    QCOMPARE(zoomFromButtons(checked), z);
}

void TestZoom::rectangleIsNotClamped_data() {
    QTest::addColumn<float>("z");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("100% at the origin") << 1.0f << QPoint(0, 0) << QRect(-27, -27, 400, 160);
    QTest::newRow("1000% at the origin") << 10.0f << QPoint(0, 0) << QRect(-5, -5, 40, 16);
    QTest::newRow("200% left of the origin")
        << 2.0f << QPoint(-100, 5) << QRect(-115, -10, 200, 80);
    QTest::newRow("300% far right") << 3.0f << QPoint(5000, 3000) << QRect(4989, 2989, 133, 53);
}

// The rectangle is placed by the offset alone, wherever the pointer is.
void TestZoom::rectangleIsNotClamped() {
    QFETCH(float, z);
    QFETCH(QPoint, pointer);
    QFETCH(QRect, rect);
    QCOMPARE(captureRect(z, pointer).rect, rect);
}

void TestZoom::noZoomFallsBackToDefault_data() {
    QTest::addColumn<float>("z");
    QTest::newRow("zero") << 0.0f;
    QTest::newRow("negative") << -2.0f;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
}

// A form description whose zoom buttons are all unchecked gives the start level, 200 %, and
// the geometry never divides by a factor that is not a positive number.
void TestZoom::noZoomFallsBackToDefault() {
    QFETCH(float, z);
    QCOMPARE(zoomFromButtons(Buttons{}), 2.0f);
    const QPoint pointer(700, 300);
    const magnifier::Capture cap = captureRect(z, pointer);
    QCOMPARE(cap.offset, 15);
    QCOMPARE(cap.rect, QRect(685, 285, 200, 80));
}

QTEST_APPLESS_MAIN(TestZoom)
#include "test_zoom.moc"
