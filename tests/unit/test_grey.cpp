/*
 * Checks the conversion of a picture to 256 greys, from the vector loops that do the work up to
 * makeGreys as a whole. A picture is first reduced to 8-bit indices into the halftone palette,
 * then given a grey palette built in a heap buffer, with its indices rewritten to match. The
 * kernels are compared with a plain nearest-colour search and with the plain C++ loop, which in
 * turn supplies the expected indices for whole pictures. The last tests make single steps of the
 * fake platform fail, then look at its call log and its counts of live blocks and palettes.
 */
#include "magnifier/grey.h"
#include "platform/fake/fakeplatform.h"
#include "platform/halftone.h"
#include "platform/halftone_kernels.h"
#include "support/pixels.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using platform::FakePlatform;
using testsupport::allGrey;

namespace {

// The square of the distance is enough for comparing, so no root is taken. It is at most 3 * 255 *
// 255 = 195075, well within an int, and the alpha byte plays no part.
int distance(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// The nearest entry by plain search, lower index on a tie.
int nearestBySearch(const QVector<QRgb>& colors, QRgb c) {
    // Starting from entry 0 requires a palette that is not empty. The strict comparison below is
    // what keeps the lower index when two entries are equally near.
    int best = 0;
    for (int i = 1; i < colors.size(); ++i)
        if (distance(colors[i], c) < distance(colors[best], c))
            best = i;
    return best;
}

// The reference points into the list from kernels(). An unknown name ends the program through
// qFatal, so there is no path without a return value.
const platform::halftone::Kernel& kernelNamed(const QByteArray& name) {
    for (const auto& k : platform::halftone::kernels())
        if (name == k.name)
            return k;
    qFatal("no kernel %s", name.constData());
}

// The plain C++ kernel, which the others must equal.
const platform::halftone::Kernel& reference() {
    // Relies on the plain loop standing last in the list. A kernel added after it would silently
    // become the reference.
    return platform::halftone::kernels().back();
}

// One row a kernel; without the reference, a row with no name where the processor runs the
// plain C++ loop alone (a test without rows is an error).
void addKernelRows(bool withReference) {
    QTest::addColumn<QByteArray>("kernel");
    for (const auto& k : platform::halftone::kernels())
        if (withReference || &k != &reference())
            QTest::newRow(k.name) << QByteArray(k.name);
    // The row's empty name is the sign by which the comparing tests skip themselves.
    if (!withReference && platform::halftone::kernels().size() == 1)
        QTest::newRow("plain C++ alone") << QByteArray();
}

// Runs a kernel's reduction over any count of pixels, the last block padded.
std::vector<std::uint8_t> reduceWith(const platform::halftone::Kernel& k,
                                     std::vector<std::uint32_t> pixels) {
    const size_t n = pixels.size();
    // Rounds up to whole blocks: 17 pixels with a block of 16 give (17 + 15) / 16 * 16 = 32. The
    // results for the zero padding are cut off again below, so the caller gets one index per
    // pixel.
    pixels.resize((n + size_t(k.block) - 1) / size_t(k.block) * size_t(k.block), 0);
    std::vector<std::uint8_t> out(pixels.size());
    k.reduce(pixels.data(), out.data(), int(pixels.size()));
    out.resize(n);
    return out;
}

QImage filled(QSize size, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage img(size, format);
    // This overload takes a raw pixel value, not a colour to convert. In a 16-bit format just the
    // low 16 bits count: white 0xFFFFFFFF gives 0xFFFF and black 0xFF000000 gives 0, but other
    // colours would come out changed.
    img.fill(colour);
    return img;
}

// The fake platform, as the grey conversion reaches it through the platform's operations.
struct Fake {
    // Must stay the first member: the two below are initialised from it, in the order of
    // declaration.
    std::shared_ptr<FakePlatform> shared = std::make_shared<FakePlatform>();
    FakePlatform& fake = *shared;
    platform::Platform platform{shared};
};

} // namespace

// Qt Test runs the slots in the order declared, and calls a slot ending in _data first to fill the
// rows for the test of the same name.
class TestGrey : public QObject {
    Q_OBJECT
private slots:
    void paletteBufferLayout();
    void halftonePaletteHoldsBlackWhiteAndGreys();
    void reductionTakesTheNearestHalftoneColour_data();
    void reductionTakesTheNearestHalftoneColour();
    void kernelsAgreeOnEveryColour_data();
    void kernelsAgreeOnEveryColour();
    void kernelsMapEveryIndex_data();
    void kernelsMapEveryIndex();
    void picturesOfAnyWidth_data();
    void picturesOfAnyWidth();
    void greysKeepBlackWhiteAndPaletteLevels_data();
    void greysKeepBlackWhiteAndPaletteLevels();
    void greysOfAColourPicture();
    void failuresOfThePaletteStage_data();
    void failuresOfThePaletteStage();
    void failureOfThePixelFormatStageRaises();
};

void TestGrey::paletteBufferLayout() {
    // The 0xAA filling makes a byte that writeGreyPalette leaves out show up as a wrong value in
    // the checks below.
    std::vector<unsigned char> buffer(platform::kLogPalette256Size, 0xAA);
    // A header of 4 bytes and 256 entries of 4 bytes each: 4 + 1024 = 1028.
    QCOMPARE(buffer.size(), size_t(1028));
    magnifier::writeGreyPalette(buffer.data());
    // The header is read through the struct, in the host's byte order.
    std::uint16_t version = 0;
    std::uint16_t count = 0;
    std::memcpy(&version, buffer.data() + offsetof(platform::LogPalette, palVersion), 2);
    std::memcpy(&count, buffer.data() + offsetof(platform::LogPalette, palNumEntries), 2);
    QCOMPARE(version, std::uint16_t(0x0300));
    QCOMPARE(count, std::uint16_t(256));
    for (int i : {0, 1, 127, 128, 254, 255}) {
        // Entry i starts behind the 4-byte header, so entry 255 takes bytes 1024 to 1027, the last
        // of the buffer.
        const unsigned char* e = buffer.data() + 4 + 4 * i;
        QCOMPARE(int(e[0]), i);
        QCOMPARE(int(e[1]), i);
        QCOMPARE(int(e[2]), i);
        QCOMPARE(int(e[3]), 4);
    }
    // Through the platform the buffer is the palette of the 256 greys.
    FakePlatform fake;
    const auto palette =
        fake.createPalette(reinterpret_cast<const platform::LogPalette*>(buffer.data()));
    QVERIFY(palette);
    QCOMPARE(palette->colors.size(), 256);
    // The fourth byte of an entry must not leak into the colour: qRgb gives an alpha of 255.
    for (int i = 0; i < 256; ++i)
        QCOMPARE(palette->colors[i], qRgb(i, i, i));
}

void TestGrey::halftonePaletteHoldsBlackWhiteAndGreys() {
    const QVector<QRgb>& pal = platform::halftonePalette();
    QCOMPARE(pal.size(), 256);
    // As no colour occurs twice, a colour that is in the palette has exactly one index at distance
    // 0.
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
    // A QSet has no order, and the gaps below make sense between sorted levels alone. With black
    // and white present, gaps of at most 6 put any grey within 3 levels of a palette grey.
    std::sort(levels.begin(), levels.end());
    for (int i = 1; i < levels.size(); ++i)
        QVERIFY2(levels[i] - levels[i - 1] <= 6, qPrintable(QString::number(levels[i])));
}

void TestGrey::reductionTakesTheNearestHalftoneColour_data() {
    addKernelRows(true);
}

void TestGrey::reductionTakesTheNearestHalftoneColour() {
    QFETCH(QByteArray, kernel);
    // Every grey, every corner of the cube's cells, and many random colours.
    std::vector<std::uint32_t> colours;
    for (int v = 0; v < 256; ++v)
        for (QRgb c : {qRgb(v, v, v), qRgb(v, 0, 0), qRgb(0, v, 255 - v),
                       qRgb(v, v, v + 1 > 255 ? 255 : v + 1)})
            colours.push_back(c);
    // A fixed seed gives the same colours on each run, so a failure can be repeated.
    QRandomGenerator rng(12345);
    for (int i = 0; i < 20000; ++i)
        colours.push_back(rng.generate() | 0xFF000000u);
    const std::vector<std::uint8_t> got = reduceWith(kernelNamed(kernel), colours);
    const QVector<QRgb>& pal = platform::halftonePalette();
    for (size_t i = 0; i < colours.size(); ++i) {
        // The search settles ties by the lower index, so a kernel has to break ties the same way
        // to pass.
        const int want = nearestBySearch(pal, colours[i]);
        QVERIFY2(got[i] == want, qPrintable(QStringLiteral("colour %1: index %2, nearest %3")
                                                .arg(colours[i], 8, 16)
                                                .arg(got[i])
                                                .arg(want)));
    }
}

void TestGrey::kernelsAgreeOnEveryColour_data() {
    addKernelRows(false);
}

void TestGrey::kernelsAgreeOnEveryColour() {
    QFETCH(QByteArray, kernel);
    if (kernel.isEmpty())
        QSKIP("no other loop than the plain C++ one to compare");
    const auto& k = kernelNamed(kernel);
    // All 2^24 colours, 65536 at a time, with a different top byte each time (it is ignored).
    std::vector<std::uint32_t> pixels(65536);
    std::vector<std::uint8_t> got(pixels.size()), want(pixels.size());
    for (std::uint32_t red = 0; red < 256; ++red) {
        // The low 16 bits of i are green and blue. For red 1 and i 0x0203 the top byte is (37 +
        // 515) & 0xFF = 0x28, and the pixel is 0x28010203. The buffer goes to the kernel without
        // padding, so 65536 must be a multiple of its block size.
        for (std::uint32_t i = 0; i < 65536; ++i)
            pixels[i] = ((red * 37 + i) & 0xFFu) << 24 | red << 16 | i;
        k.reduce(pixels.data(), got.data(), int(pixels.size()));
        reference().reduce(pixels.data(), want.data(), int(pixels.size()));
        if (got != want) {
            // The vectors are known to differ here, so mismatch stops at a real element and the
            // index is in range.
            const auto at =
                size_t(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
            QFAIL(qPrintable(QStringLiteral("colour %1: index %2, nearest %3")
                                 .arg(pixels[at] & 0xFFFFFFu, 6, 16)
                                 .arg(got[at])
                                 .arg(want[at])));
        }
    }
    // Blocks equal to the one before, and blocks that differ from it in one pixel only, each
    // pixel in turn.
    std::vector<std::uint32_t> pattern(16);
    QRandomGenerator rng(5);
    for (auto& p : pattern)
        p = rng.generate();
    std::vector<std::uint32_t> repeated;
    // Rounds 0 and 1 are plain repeats. Round r from 2 on flips the top bit of red in pixel r - 2,
    // so round 2 changes pixel 0 and round 33 pixel 31. A kernel that compares just part of a
    // block with the one before would reuse stale indices.
    for (size_t round = 0; round < 2 + 32; ++round)
        for (size_t i = 0; i < 32; ++i)
            repeated.push_back(pattern[i % 16] ^ (round == i + 2 ? 0x00800000u : 0u));
    QVERIFY(reduceWith(k, repeated) == reduceWith(reference(), repeated));
}

void TestGrey::kernelsMapEveryIndex_data() {
    addKernelRows(false);
}

void TestGrey::kernelsMapEveryIndex() {
    QFETCH(QByteArray, kernel);
    if (kernel.isEmpty())
        QSKIP("no other loop than the plain C++ one to compare");
    const auto& k = kernelNamed(kernel);
    QRandomGenerator rng(99);
    for (int round = 0; round < 20; ++round) {
        // The map needs an entry for each of the 256 byte values. Its random contents expose an
        // index that is passed through unmapped or looked up in the wrong part of the table.
        std::vector<std::uint8_t> map(256), src(4096);
        for (auto& m : map)
            m = std::uint8_t(rng.bounded(256));
        for (size_t i = 0; i < src.size(); ++i) // every index, then random ones
            src[i] = std::uint8_t(i < 256 ? i : rng.bounded(256));
        std::vector<std::uint8_t> got(src.size());
        k.remap(src.data(), got.data(), int(src.size()), map.data());
        for (size_t i = 0; i < src.size(); ++i)
            QCOMPARE(int(got[i]), int(map[src[i]]));
    }
}

void TestGrey::picturesOfAnyWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The widths lie on and next to multiples of 16, 32 and 64, where whole blocks end and a
    // remainder begins. Three rows also bring in the line padding: an 8-bit QImage row of 7 pixels
    // takes 8 bytes.
    for (int w : {1, 7, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 200, 401})
        for (int h : {1, 3})
            QTest::addRow("%dx%d", w, h) << w << h;
}

void TestGrey::picturesOfAnyWidth() {
    QFETCH(int, width);
    QFETCH(int, height);
    // Each row: random colours, a flat run, a pattern repeating every 32 pixels, and the same
    // pattern again with one pixel changed, where a block equal to the one before but for one
    // pixel must not take that block's indices.
    QImage src(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(uint(width * 10 + height));
    std::vector<QRgb> pattern(32);
    for (auto& p : pattern)
        p = rng.generate();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Cuts the row into quarters numbered 0 to 3: at width 40, x = 9 gives 0, 10 gives 1
            // and 39 gives 3. A width of 1 has quarter 0 alone.
            const int part = 4 * x / width;
            QRgb c = part == 0 ? rng.generate() : part == 1 ? qRgb(90, 140, 200) : pattern[x % 32];
            // The changed pixel moves with the row. At width 200 the last quarter starts at x =
            // 150, so row 0 changes x = 160 and 192, and row 1 changes 161 and 193.
            if (part == 3 && x % 32 == y % 32)
                c ^= 0x00300000u;
            src.setPixel(x, y, c | 0xFF000000u);
        }
    const QImage halftone = platform::reduceToHalftone(src);
    QCOMPARE(halftone.size(), src.size());
    QVector<QRgb> greys;
    for (int i = 0; i < 256; ++i)
        greys << qRgb(i, i, i);
    const QImage grey = platform::remapToPalette(halftone, greys);
    QCOMPARE(grey.size(), src.size());
    const QVector<QRgb>& pal = platform::halftonePalette();
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint32_t> row(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x)
            row[size_t(x)] = src.pixel(x, y);
        // The expected indices are worked out one row at a time, so nothing carried over from the
        // row above can hide in them. The grey expected below is the one nearest to the halftone
        // colour, not to the source colour.
        const std::vector<std::uint8_t> want = reduceWith(reference(), row);
        for (int x = 0; x < width; ++x) {
            QCOMPARE(halftone.pixelIndex(x, y), int(want[size_t(x)]));
            QCOMPARE(grey.pixelIndex(x, y), nearestBySearch(greys, pal[want[size_t(x)]]));
        }
    }
}

void TestGrey::greysKeepBlackWhiteAndPaletteLevels_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("format");
    QList<int> levels;
    // The levels come from the palette itself, so these greys pass the halftone reduction
    // unchanged. A level between two palette greys would be moved to a neighbour.
    for (QRgb c : platform::halftonePalette())
        if (qRed(c) == qGreen(c) && qGreen(c) == qBlue(c))
            levels << qRed(c);
    std::sort(levels.begin(), levels.end());
    for (int v : levels)
        QTest::addRow("grey %d", v) << v << int(QImage::Format_RGB32);
    // Black and white survive 16-bit storage exactly, since 0 and full value in a channel expand
    // back to 0 and 255.
    QTest::addRow("black on a 16-bit screen") << 0 << int(QImage::Format_RGB16);
    QTest::addRow("white on a 16-bit screen") << 255 << int(QImage::Format_RGB16);
}

void TestGrey::greysKeepBlackWhiteAndPaletteLevels() {
    QFETCH(int, level);
    QFETCH(int, format);
    Fake f;
    QImage bitmap = filled(QSize(40, 16), qRgb(level, level, level), QImage::Format(format));
    magnifier::makeGreys(f.platform, bitmap);
    QCOMPARE(bitmap.format(), QImage::Format_Indexed8);
    QCOMPARE(bitmap.size(), QSize(40, 16));
    // Entry i of the grey palette is grey i, so the index is the level itself.
    QCOMPARE(bitmap.pixelIndex(0, 0), level);
    QCOMPARE(bitmap.pixel(39, 15), qRgb(level, level, level));
}

void TestGrey::greysOfAColourPicture() {
    Fake f;
    FakePlatform& fake = f.fake;
    QImage bitmap(256, 3, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x) {
        bitmap.setPixel(x, 0, qRgb(x, 255 - x, x / 2));
        bitmap.setPixel(x, 1, qRgb(255, x, 0));
        bitmap.setPixel(x, 2, qRgb(x, x, x));
    }
    // Keeps the source colours, as makeGreys replaces the contents of the bitmap it is given.
    const QImage original = bitmap;
    magnifier::makeGreys(f.platform, bitmap);
    QVERIFY(allGrey(bitmap));
    // Each pixel is the grey nearest to the halftone colour it was reduced to.
    const QVector<QRgb>& pal = platform::halftonePalette();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb h = pal[nearestBySearch(pal, original.pixel(x, y))];
            // The nearest grey is the mean of the three channels, rounded. Adding 1 before
            // dividing by 3 does the rounding: a sum of 100 gives 33 and 101 gives 34. Thirds have
            // no halves, so there is no tie.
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
    // The one row in which a palette exists when the failure comes, so it has to be released as
    // well.
    QTest::newRow("setting the palette raises") << "set-raises" << true;
}

void TestGrey::failuresOfThePaletteStage() {
    QFETCH(QString, failure);
    QFETCH(bool, paletteCreated);
    Fake f;
    FakePlatform& fake = f.fake;
    // A row's text matches one of these four names, so one step fails at a time and the others
    // work.
    fake.failHeapAlloc = failure == "heap";
    fake.failCreatePalette = failure == "create";
    fake.raiseInCreatePalette = failure == "create-raises";
    fake.raiseInSetPalette = failure == "set-raises";
    QImage bitmap = filled(QSize(50, 20), qRgb(255, 0, 0));
    magnifier::makeGreys(f.platform, bitmap); // reports nothing
    // The bitmap stays in its 8-bit halftone colours.
    QCOMPARE(bitmap.format(), QImage::Format_Indexed8);
    QCOMPARE(bitmap.colorTable(), platform::halftonePalette());
    // Pure red is a halftone colour, so the reduction left it as it was.
    QCOMPARE(bitmap.pixel(10, 10), qRgb(255, 0, 0));
    // The buffer was freed and no palette is left behind, whatever failed.
    QCOMPARE(fake.liveHeapBlocks, 0);
    QCOMPARE(fake.livePalettes, 0);
    // A free is expected just where the allocation succeeded, and an attempt to set the palette
    // just where one was created. The attempt is logged even when it raises.
    QCOMPARE(fake.calls.contains("HeapFree"), failure != "heap");
    QCOMPARE(fake.calls.contains("SetBitmapPalette"), paletteCreated);
}

void TestGrey::failureOfThePixelFormatStageRaises() {
    Fake f;
    FakePlatform& fake = f.fake;
    fake.raiseInReduce = true;
    QImage bitmap = filled(QSize(50, 20), qRgb(1, 2, 3));
    // Unlike the palette stage, an error in the reduction reaches the caller. It comes before the
    // buffer is allocated, and the bitmap keeps its 32-bit format.
    QVERIFY_THROWS_EXCEPTION(platform::Error, magnifier::makeGreys(f.platform, bitmap));
    QVERIFY(!fake.calls.contains("HeapAlloc"));
    QCOMPARE(bitmap.format(), QImage::Format_RGB32);
}

// Runs with a QCoreApplication, as QImage needs no GUI application. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestGrey)
#include "test_grey.moc"
