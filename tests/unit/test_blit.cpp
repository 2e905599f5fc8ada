#include "magnifier/viewcycle.h"
#include "platform/blit.h"
#include "platform/fake/fakeplatform.h"
#include "support/pixels.h"

#include <QTest>

using platform::FakePlatform;
using platform::RasterOp;
using testsupport::expectedCopy;
using testsupport::firstDifference;
using testsupport::patternScreen;

namespace {

QImage whiteImage(QSize size, QImage::Format format = QImage::Format_RGB32) {
    QImage img(size, format);
    img.fill(Qt::white);
    return img;
}

// One channel of a 16-bit pixel: `bits` wide, starting at bit `shift`.
int channel(quint16 v, int shift, int bits) {
    return (v >> shift) & ((1 << bits) - 1);
}

// A screen that has something to tell the user each time it copies, as one does whose sharing
// was just refused: its copy lands all the same.
class TellingScreen final : public platform::Screen {
public:
    QImage::Format format() const override { return QImage::Format_RGB32; }
    std::optional<platform::ScreenLayout> layout() override {
        return platform::ScreenLayout{{QRect(0, 0, 640, 480)}};
    }
    bool copy(QImage& dst, QPoint, const QRect&, const platform::ScreenLayout&, RasterOp) override {
        dst.fill(Qt::red);
        if (m_notice)
            m_notice(QStringLiteral("Die Freigabe wurde beendet"));
        return true;
    }
    std::optional<QPoint> pointer() override { return QPoint(); }
    bool changed(const QRect&) override { return true; }
    platform::ScreenWatch* watch() override { return nullptr; }
    void setNotice(Notice notice) override { m_notice = std::move(notice); }

private:
    Notice m_notice;
};

// The fake as the platform of a test of its own.
struct Fake {
    explicit Fake(QImage screen = {})
        : shared(std::make_shared<FakePlatform>(std::move(screen))), fake(*shared),
          platform(shared) {}
    std::shared_ptr<FakePlatform> shared;
    FakePlatform& fake;
    platform::Platform platform;
};

} // namespace

class TestBlit : public QObject {
    Q_OBJECT
private slots:
    void copyTakesMonitorsAndBlackensTheRest_data();
    void copyTakesMonitorsAndBlackensTheRest();
    void invertedCopyOfAFullColourScreen();
    void invertedCopyOfAHighColourScreen_data();
    void invertedCopyOfAHighColourScreen();
    void storeConvertsBeforeInverting();
    void failedCopyLeavesTheDestination();
    void failedReadOfOneMonitorKeepsTheOthers();
    void copyTakesTheLayoutOfNow_data();
    void copyTakesTheLayoutOfNow();
    void copyKeepsItsPictureWhileTheScreenTells();
};

void TestBlit::copyTakesMonitorsAndBlackensTheRest_data() {
    QTest::addColumn<QVector<QRect>>("monitors"); // empty: the whole 640 x 480 screen
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("invert");

    const QVector<QRect> whole;
    // Two monitors side by side, the right one shorter.
    const QVector<QRect> pair{QRect(0, 0, 320, 480), QRect(320, 0, 320, 300)};
    // Two monitors with a 40-pixel gap between them.
    const QVector<QRect> gap{QRect(0, 0, 300, 480), QRect(340, 0, 300, 480)};

    QTest::newRow("inside") << whole << QRect(100, 50, 200, 80) << false;
    QTest::newRow("inside, inverted") << whole << QRect(100, 50, 200, 80) << true;
    QTest::newRow("wholly off to the right") << whole << QRect(700, 10, 50, 20) << false;
    QTest::newRow("wholly off above, inverted") << whole << QRect(10, -100, 50, 20) << true;
    QTest::newRow("partly off right and below") << whole << QRect(560, 440, 133, 53) << false;
    QTest::newRow("negative corner") << whole << QRect(-27, -27, 400, 160) << false;
    QTest::newRow("negative corner, inverted") << whole << QRect(-5, -5, 40, 16) << true;
    QTest::newRow("across two monitors") << pair << QRect(250, 100, 160, 64) << false;
    QTest::newRow("below the shorter monitor") << pair << QRect(250, 260, 200, 80) << false;
    QTest::newRow("in the gap") << gap << QRect(280, 200, 100, 40) << false;
    QTest::newRow("in the gap, inverted") << gap << QRect(280, 200, 100, 40) << true;
    QTest::newRow("wholly in the gap") << gap << QRect(305, 10, 30, 30) << false;
}

// Exact pixels where the rectangle lies on a monitor, black everywhere else, through the fake
// backend's BitBlt as the cycle calls it.
void TestBlit::copyTakesMonitorsAndBlackensTheRest() {
    QFETCH(QVector<QRect>, monitors);
    QFETCH(QRect, rect);
    QFETCH(bool, invert);

    Fake f(patternScreen(QSize(640, 480)));
    FakePlatform& fake = f.fake;
    fake.monitors = monitors;
    QImage dst = whiteImage(rect.size());
    magnifier::copyScreen(f.platform, dst, rect, invert ? RasterOp::NOTSRCCOPY : RasterOp::SRCCOPY);

    const QString diff = firstDifference(dst, expectedCopy(fake.screen, monitors, rect, invert));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// Each 8-bit channel v becomes 255 - v; the pad byte the screen left undefined reads 0xFF.
void TestBlit::invertedCopyOfAFullColourScreen() {
    QImage piece(3, 1, QImage::Format_RGB32);
    auto* raw = reinterpret_cast<quint32*>(piece.scanLine(0));
    raw[0] = 0x00123456; // pad byte 0, as a server may deliver it
    raw[1] = 0x7F00FF80;
    raw[2] = 0xFFFFFFFF;

    QImage dst = whiteImage(QSize(3, 1));
    platform::storePiece(piece, dst, QPoint(0, 0), RasterOp::NOTSRCCOPY);
    const auto* out = reinterpret_cast<const quint32*>(dst.constScanLine(0));
    QCOMPARE(out[0], 0xFFEDCBA9u);
    QCOMPARE(out[1], 0xFFFF007Fu);
    QCOMPARE(out[2], 0xFF000000u);

    platform::storePiece(piece, dst, QPoint(0, 0), RasterOp::SRCCOPY);
    QCOMPARE(out[0], 0xFF123456u);
    QCOMPARE(out[1], 0xFF00FF80u);
}

void TestBlit::invertedCopyOfAHighColourScreen_data() {
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<int>("redShift");
    QTest::addColumn<int>("greenBits");

    QTest::newRow("16 bit, 5-6-5") << QImage::Format_RGB16 << 11 << 6;
    QTest::newRow("15 bit, 5-5-5") << QImage::Format_RGB555 << 10 << 5;
}

// On 15- and 16-bit screens each channel is inverted within its own width: a 5-bit v becomes
// 31 - v, a 6-bit one 63 - v.
void TestBlit::invertedCopyOfAHighColourScreen() {
    QFETCH(QImage::Format, format);
    QFETCH(int, redShift);
    QFETCH(int, greenBits);

    FakePlatform fake(patternScreen(QSize(64, 32), format));
    QCOMPARE(fake.format(), format);
    const QRect rect(-4, 20, 40, 16); // partly left of the screen: black there
    QImage dst = whiteImage(rect.size(), format);
    const auto layout = fake.layout();
    QVERIFY(layout);
    QVERIFY(fake.copy(dst, QPoint(0, 0), rect, *layout, RasterOp::NOTSRCCOPY));

    const int greenMax = (1 << greenBits) - 1;
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) {
            const QPoint p = rect.topLeft() + QPoint(x, y);
            const auto got = reinterpret_cast<const quint16*>(dst.constScanLine(y))[x];
            const QString where = QStringLiteral("at (%1, %2)").arg(x).arg(y);
            if (!fake.screen.rect().contains(p)) {
                QVERIFY2(got == 0, qPrintable(where));
                continue;
            }
            const auto src =
                reinterpret_cast<const quint16*>(fake.screen.constScanLine(p.y()))[p.x()];
            QVERIFY2(channel(got, redShift, 5) == 31 - channel(src, redShift, 5),
                     qPrintable(where));
            QVERIFY2(channel(got, 5, greenBits) == greenMax - channel(src, 5, greenBits),
                     qPrintable(where));
            QVERIFY2(channel(got, 0, 5) == 31 - channel(src, 0, 5), qPrintable(where));
        }
    }
}

// A piece in another format is first brought into the destination's, then inverted there.
void TestBlit::storeConvertsBeforeInverting() {
    QImage piece(2, 1, QImage::Format_RGB32);
    piece.setPixel(0, 0, qRgb(255, 255, 255));
    piece.setPixel(1, 0, qRgb(0, 0, 0));
    QImage dst = whiteImage(QSize(2, 1), QImage::Format_RGB16);
    platform::storePiece(piece, dst, QPoint(0, 0), RasterOp::NOTSRCCOPY);
    const auto* out = reinterpret_cast<const quint16*>(dst.constScanLine(0));
    QCOMPARE(out[0], quint16(0x0000));
    QCOMPARE(out[1], quint16(0xFFFF));
}

// A copy that fails leaves every pixel of the destination as it was.
void TestBlit::failedCopyLeavesTheDestination() {
    Fake f(patternScreen(QSize(640, 480)));
    f.fake.failBlt = true;
    QImage dst = whiteImage(QSize(200, 80));
    QVERIFY(
        !magnifier::copyScreen(f.platform, dst, QRect(-20, -20, 200, 80), RasterOp::NOTSRCCOPY));
    QCOMPARE(dst, whiteImage(QSize(200, 80)));
}

// The part on a monitor that could not be read stays as it was; the rest is copied or black.
void TestBlit::failedReadOfOneMonitorKeepsTheOthers() {
    const QImage screen = patternScreen(QSize(640, 480));
    const QVector<QRect> monitors{QRect(0, 0, 320, 480), QRect(320, 0, 320, 480)};
    const QRect src(300, -10, 40, 30);
    const auto read = [&](const QRect& piece) {
        return piece.left() >= 320 ? QImage() : screen.copy(piece);
    };
    QImage dst = whiteImage(src.size());
    QVERIFY(!platform::blitFromMonitors(dst, QPoint(0, 0), src, monitors, RasterOp::SRCCOPY, read));

    QImage expected = expectedCopy(screen, monitors, src, false);
    for (int y = 10; y < src.height(); ++y)
        for (int x = 20; x < src.width(); ++x)
            expected.setPixel(x, y, qRgb(255, 255, 255));
    const QString diff = firstDifference(dst, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestBlit::copyTakesTheLayoutOfNow_data() {
    QTest::addColumn<bool>("failGetDC");
    QTest::addColumn<bool>("failBlt");
    QTest::addColumn<bool>("copied");

    QTest::newRow("copy") << false << false << true;
    QTest::newRow("copy fails") << false << true << false;
    QTest::newRow("no layout") << true << false << false;
}

// The layout is asked for once, for each copy, and a monitor moved since the last copy counts
// at once: no copy goes by a layout kept from before. Without a layout nothing is copied.
void TestBlit::copyTakesTheLayoutOfNow() {
    QFETCH(bool, failGetDC);
    QFETCH(bool, failBlt);
    QFETCH(bool, copied);

    Fake f(patternScreen(QSize(640, 480)));
    FakePlatform& fake = f.fake;
    const QRect rect(300, 10, 40, 16);
    QImage dst = whiteImage(rect.size());
    QVERIFY(magnifier::copyScreen(f.platform, dst, rect, RasterOp::SRCCOPY));
    // The right half is no monitor any more: black there from the next copy on.
    fake.monitors = {QRect(0, 0, 320, 480)};
    fake.failGetDC = failGetDC;
    fake.failBlt = failBlt;
    fake.calls.clear();
    dst = whiteImage(rect.size());
    QCOMPARE(magnifier::copyScreen(f.platform, dst, rect, RasterOp::SRCCOPY), copied);
    QCOMPARE(fake.calls, failGetDC ? QStringList{"GetDC"} : (QStringList{"GetDC", "BitBlt"}));
    const QImage expected =
        copied ? expectedCopy(fake.screen, fake.monitors, rect, false) : whiteImage(rect.size());
    const QString diff = firstDifference(dst, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// What the screen tells the user goes to its notice, and the copy keeps its picture.
void TestBlit::copyKeepsItsPictureWhileTheScreenTells() {
    auto screen = std::make_shared<TellingScreen>();
    QStringList told;
    screen->setNotice([&told](const QString& text) { told << text; });
    platform::Platform p(screen, nullptr, nullptr);
    QImage dst = whiteImage(QSize(40, 16));
    QVERIFY(magnifier::copyScreen(p, dst, QRect(0, 0, 40, 16), RasterOp::SRCCOPY));
    QCOMPARE(dst.pixel(20, 8), QColor(Qt::red).rgb());
    QCOMPARE(told, QStringList{QStringLiteral("Die Freigabe wurde beendet")});
}

QTEST_APPLESS_MAIN(TestBlit)
#include "test_blit.moc"
