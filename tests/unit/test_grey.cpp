#include "magnifier/grey.h"
#include "platform/fake/fakeplatform.h"
#include "platform/halftone.h"
#include "support/pixels.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

using platform::FakePlatform;
using testsupport::allGrey;

namespace {

int distance(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// The nearest entry by plain search, lower index on a tie.
int nearestBySearch(const QVector<QRgb>& colors, QRgb c) {
    int best = 0;
    for (int i = 1; i < colors.size(); ++i)
        if (distance(colors[i], c) < distance(colors[best], c))
            best = i;
    return best;
}

QImage filled(QSize size, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage img(size, format);
    img.fill(colour);
    return img;
}

} // namespace

class TestGrey : public QObject {
    Q_OBJECT
private slots:
    void paletteBufferLayout();
    void halftonePaletteHoldsBlackWhiteAndGreys();
    void reductionTakesTheNearestHalftoneColour();
    void greysKeepBlackWhiteAndPaletteLevels_data();
    void greysKeepBlackWhiteAndPaletteLevels();
    void greysOfAColourPicture();
    void failuresOfThePaletteStage_data();
    void failuresOfThePaletteStage();
    void failureOfThePixelFormatStageRaises();
};

void TestGrey::paletteBufferLayout() {
    std::vector<unsigned char> buffer(platform::kLogPalette256Size, 0xAA);
    QCOMPARE(buffer.size(), size_t(1028));
    magnifier::writeGreyPalette(buffer.data());
    const unsigned char header[] = {0x00, 0x03, 0x00, 0x01};
    QVERIFY(std::memcmp(buffer.data(), header, 4) == 0);
    for (int i : {0, 1, 127, 128, 254, 255}) {
        const unsigned char* e = buffer.data() + 4 + 4 * i;
        QCOMPARE(int(e[0]), i);
        QCOMPARE(int(e[1]), i);
        QCOMPARE(int(e[2]), i);
        QCOMPARE(int(e[3]), 4);
    }
    // Through the platform the buffer is the palette of the 256 greys.
    FakePlatform fake;
    const auto palette =
        fake.CreatePalette(reinterpret_cast<const platform::LogPalette*>(buffer.data()));
    QVERIFY(palette);
    QCOMPARE(palette->colors.size(), 256);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(palette->colors[i], qRgb(i, i, i));
}

void TestGrey::halftonePaletteHoldsBlackWhiteAndGreys() {
    const QVector<QRgb>& pal = platform::halftonePalette();
    QCOMPARE(pal.size(), 256);
    QCOMPARE(QSet<QRgb>(pal.begin(), pal.end()).size(), 256);
    QVERIFY(pal.contains(qRgb(0, 0, 0)));
    QVERIFY(pal.contains(qRgb(255, 255, 255)));
    QSet<int> greys;
    for (QRgb c : pal)
        if (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c))
            greys.insert(qRed(c));
    QCOMPARE(greys.size(), 46);
    // No two neighbouring greys lie more than 6 levels apart.
    QList<int> levels = greys.values();
    std::sort(levels.begin(), levels.end());
    for (int i = 1; i < levels.size(); ++i)
        QVERIFY2(levels[i] - levels[i - 1] <= 6, qPrintable(QString::number(levels[i])));
}

void TestGrey::reductionTakesTheNearestHalftoneColour() {
    // Every grey, every corner of the cube's cells, and many random colours.
    QVector<QRgb> colours;
    for (int v = 0; v < 256; ++v)
        colours << qRgb(v, v, v) << qRgb(v, 0, 0) << qRgb(0, v, 255 - v)
                << qRgb(v, v, v + 1 > 255 ? 255 : v + 1);
    QRandomGenerator rng(12345);
    for (int i = 0; i < 20000; ++i)
        colours << (rng.generate() | 0xFF000000u);
    QImage src(colours.size(), 1, QImage::Format_RGB32);
    for (int i = 0; i < colours.size(); ++i)
        src.setPixel(i, 0, colours[i]);
    const QImage out = platform::reduceToHalftone(src);
    QCOMPARE(out.format(), QImage::Format_Indexed8);
    QCOMPARE(out.colorTable(), platform::halftonePalette());
    const QVector<QRgb>& pal = platform::halftonePalette();
    for (int i = 0; i < colours.size(); ++i) {
        const int got = out.pixelIndex(i, 0);
        const int want = nearestBySearch(pal, colours[i]);
        QVERIFY2(got == want, qPrintable(QStringLiteral("colour %1: index %2, nearest %3")
                                             .arg(colours[i], 8, 16)
                                             .arg(got)
                                             .arg(want)));
    }
}

void TestGrey::greysKeepBlackWhiteAndPaletteLevels_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("format");
    QList<int> levels;
    for (QRgb c : platform::halftonePalette())
        if (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c))
            levels << qRed(c);
    std::sort(levels.begin(), levels.end());
    for (int v : levels)
        QTest::addRow("grey %d", v) << v << int(QImage::Format_RGB32);
    QTest::addRow("black on a 16-bit screen") << 0 << int(QImage::Format_RGB16);
    QTest::addRow("white on a 16-bit screen") << 255 << int(QImage::Format_RGB16);
}

void TestGrey::greysKeepBlackWhiteAndPaletteLevels() {
    QFETCH(int, level);
    QFETCH(int, format);
    FakePlatform fake;
    QImage bitmap = filled(QSize(40, 16), qRgb(level, level, level), QImage::Format(format));
    magnifier::makeGreys(fake, bitmap);
    QCOMPARE(bitmap.format(), QImage::Format_Indexed8);
    QCOMPARE(bitmap.size(), QSize(40, 16));
    QCOMPARE(bitmap.pixelIndex(0, 0), level);
    QCOMPARE(bitmap.pixel(39, 15), qRgb(level, level, level));
}

void TestGrey::greysOfAColourPicture() {
    FakePlatform fake;
    QImage bitmap(256, 3, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x) {
        bitmap.setPixel(x, 0, qRgb(x, 255 - x, x / 2));
        bitmap.setPixel(x, 1, qRgb(255, x, 0));
        bitmap.setPixel(x, 2, qRgb(x, x, x));
    }
    const QImage original = bitmap;
    magnifier::makeGreys(fake, bitmap);
    QVERIFY(allGrey(bitmap));
    // Each pixel is the grey nearest to the halftone colour it was reduced to.
    const QVector<QRgb>& pal = platform::halftonePalette();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb h = pal[nearestBySearch(pal, original.pixel(x, y))];
            const int mean = (qRed(h) + qGreen(h) + qBlue(h) + 1) / 3;
            QCOMPARE(bitmap.pixelIndex(x, y), mean);
        }
    QCOMPARE(fake.liveHeapBlocks, 0);
    QCOMPARE(fake.livePalettes, 0);
}

void TestGrey::failuresOfThePaletteStage_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("paletteCreated");
    QTest::newRow("no memory for the buffer") << "heap" << false;
    QTest::newRow("no palette") << "create" << false;
    QTest::newRow("palette creation raises") << "create-raises" << false;
    QTest::newRow("setting the palette raises") << "set-raises" << true;
}

void TestGrey::failuresOfThePaletteStage() {
    QFETCH(QString, failure);
    QFETCH(bool, paletteCreated);
    FakePlatform fake;
    fake.failHeapAlloc = failure == "heap";
    fake.failCreatePalette = failure == "create";
    fake.raiseInCreatePalette = failure == "create-raises";
    fake.raiseInSetPalette = failure == "set-raises";
    QImage bitmap = filled(QSize(50, 20), qRgb(255, 0, 0));
    magnifier::makeGreys(fake, bitmap); // reports nothing
    // The bitmap stays in its 8-bit halftone colours.
    QCOMPARE(bitmap.format(), QImage::Format_Indexed8);
    QCOMPARE(bitmap.colorTable(), platform::halftonePalette());
    QCOMPARE(bitmap.pixel(10, 10), qRgb(255, 0, 0));
    // The buffer was freed and no palette is left behind, whatever failed.
    QCOMPARE(fake.liveHeapBlocks, 0);
    QCOMPARE(fake.livePalettes, 0);
    QCOMPARE(fake.calls.contains("HeapFree"), failure != "heap");
    QCOMPARE(fake.calls.contains("SetBitmapPalette"), paletteCreated);
}

void TestGrey::failureOfThePixelFormatStageRaises() {
    FakePlatform fake;
    fake.raiseInReduce = true;
    QImage bitmap = filled(QSize(50, 20), qRgb(1, 2, 3));
    QVERIFY_THROWS_EXCEPTION(platform::Error, magnifier::makeGreys(fake, bitmap));
    QVERIFY(!fake.calls.contains("HeapAlloc"));
    QCOMPARE(bitmap.format(), QImage::Format_RGB32);
}

QTEST_GUILESS_MAIN(TestGrey)
#include "test_grey.moc"
