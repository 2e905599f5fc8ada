// The copy rectangle at a device pixel ratio above 1: the zoom speaks of the screen's device
// pixels, the marker's offset stays in the view's own pixels.
#include "magnifier/devicegeometry.h"

#include <QTest>

class TestDeviceGeometry : public QObject {
    Q_OBJECT
private slots:
    void ratioOneIsTheViewGeometry();
    void zoomCountsDevicePixels_data();
    void zoomCountsDevicePixels();
};

void TestDeviceGeometry::ratioOneIsTheViewGeometry() {
    for (const float z : magnifier::kZoomByButton) {
        const QPoint p(700, 300);
        const magnifier::Capture a = magnifier::deviceCaptureRect(z, p, 1.0);
        const magnifier::Capture b = magnifier::captureRect(z, p);
        QCOMPARE(a.rect, b.rect);
        QCOMPARE(a.offset, b.offset);
    }
    QCOMPARE(magnifier::deviceViewSize(1.0), QSize(400, 160));
}

void TestDeviceGeometry::zoomCountsDevicePixels_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<float>("z");
    QTest::addColumn<QRect>("rect"); // with the pointer at (700, 300)
    QTest::addColumn<int>("offset"); // in view pixels, for the marker

    // At ratio 2 the view has 800 x 320 device pixels, at 1.5 600 x 240.
    QTest::newRow("2, 100%") << 2.0 << 1.0f << QRect(646, 246, 800, 320) << 27;
    QTest::newRow("2, 200%") << 2.0 << 2.0f << QRect(670, 270, 400, 160) << 15;
    QTest::newRow("2, 300%") << 2.0 << 3.0f << QRect(678, 278, 266, 106) << 11;
    QTest::newRow("2, 1000%") << 2.0 << 10.0f << QRect(690, 290, 80, 32) << 5;
    QTest::newRow("1.5, 100%") << 1.5 << 1.0f << QRect(660, 260, 600, 240) << 27;
    QTest::newRow("1.5, 250%") << 1.5 << 2.5f << QRect(682, 282, 240, 96) << 12;
    QTest::newRow("1.5, 300%") << 1.5 << 3.0f << QRect(684, 284, 200, 80) << 11;
    QTest::newRow("1.5, 800%") << 1.5 << 8.0f << QRect(691, 291, 75, 30) << 6;
}

void TestDeviceGeometry::zoomCountsDevicePixels() {
    QFETCH(double, ratio);
    QFETCH(float, z);
    QFETCH(QRect, rect);
    QFETCH(int, offset);

    const magnifier::Capture cap = magnifier::deviceCaptureRect(z, QPoint(700, 300), ratio);
    QCOMPARE(cap.rect, rect);
    QCOMPARE(cap.offset, offset);
    // As many screen pixels as the view has device pixels, divided by the zoom.
    const QSize view = magnifier::deviceViewSize(ratio);
    QCOMPARE(cap.rect.width(), static_cast<int>(view.width() / static_cast<double>(z)));
}

QTEST_APPLESS_MAIN(TestDeviceGeometry)
#include "test_devicegeometry.moc"
