// The parts of the Wayland backend that need no desktop: the pictures and pointer of the
// screen-sharing streams on the virtual screen, the buffers as PipeWire hands them over, and
// the file that keeps the desktop's permission, and how the desktop is told which window its
// dialog belongs above.

#include "platform/portal/portalsession.h"
#include "platform/portal/screencasttoken.h"
#include "platform/portal/screenframes.h"
#include "platform/portal/spabuffer.h"
#include "support/pixels.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(std::vector<spa_region>)
Q_DECLARE_METATYPE(std::optional<QVector<QRect>>)

using platform::RasterOp;
using platform::portal::HeldPicture;
using platform::portal::Orientation;
using platform::portal::PixelLayout;
using platform::portal::ScreenFrames;
using testsupport::expectedCopy;
using testsupport::firstDifference;
using testsupport::patternScreen;

namespace {

// A stream's picture in memory the test owns, as a producer would hand it over: the logical
// rectangle `part` of `screen`, each point drawn as factor x factor pixels, in `layout`, rows
// padded to `pad` extra bytes. Counts the times it is given back.
struct Buffer {
    std::vector<uchar> bytes;
    int width = 0, height = 0, stride = 0;
    PixelLayout layout = PixelLayout::BGRx;
    int released = 0;

    Buffer(const QImage& screen, const QRect& part, int factor = 1,
           PixelLayout l = PixelLayout::BGRx, int pad = 0)
        : width(part.width() * factor), height(part.height() * factor), stride(width * 4 + pad),
          layout(l) {
        bytes.assign(size_t(stride) * size_t(height), 0xEE);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgb c = screen.pixel(part.x() + x / factor, part.y() + y / factor);
                uchar* p = &bytes[size_t(y) * size_t(stride) + size_t(x) * 4];
                const bool bgr = layout == PixelLayout::BGRx || layout == PixelLayout::BGRA;
                p[0] = uchar(bgr ? qBlue(c) : qRed(c));
                p[1] = uchar(qGreen(c));
                p[2] = uchar(bgr ? qRed(c) : qBlue(c));
                // The fourth byte means nothing on a screen: anything may be there.
                p[3] = 0x00;
            }
    }

    HeldPicture held() {
        HeldPicture h;
        h.data = bytes.data();
        h.width = width;
        h.height = height;
        h.stride = stride;
        h.layout = layout;
        h.release = [this] { ++released; };
        return h;
    }
};

QImage copyOf(const ScreenFrames& frames, const QRect& rect, RasterOp rop = RasterOp::SRCCOPY) {
    QImage dst(rect.size(), QImage::Format_RGB32);
    dst.fill(Qt::white);
    frames.copy(dst, QPoint(0, 0), rect, rop);
    return dst;
}

// One mapped buffer built by hand: a data block with its chunk and, where asked, the cursor's
// metadata, the damage's, the header, the crop and the turn.
struct SpaFixture {
    std::vector<uchar> memory;
    spa_chunk chunk{};
    spa_data data{};
    spa_meta_cursor cursor{};
    std::vector<spa_meta_region> regions;
    spa_meta_header header{};
    spa_meta_region crop{};
    spa_meta_videotransform turn{};
    spa_meta metas[5]{};
    spa_buffer buffer{};

    SpaFixture(int width, int height, bool withCursorMeta) {
        memory.assign(size_t(width) * size_t(height) * 4, 0x40);
        init(width, withCursorMeta);
    }

    // The pixels of `picture` (32 bits each) as the data.
    explicit SpaFixture(const QImage& picture) {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        const auto* bits = rgb.constBits();
        memory.clear();
        for (int y = 0; y < rgb.height(); ++y)
            memory.insert(memory.end(), bits + y * rgb.bytesPerLine(),
                          bits + y * rgb.bytesPerLine() + rgb.width() * 4);
        init(rgb.width(), true);
    }

    void init(int width, bool withCursorMeta) {
        chunk.offset = 0;
        chunk.size = uint32_t(memory.size());
        chunk.stride = width * 4;
        data.type = SPA_DATA_MemPtr;
        data.data = memory.data();
        data.maxsize = uint32_t(memory.size());
        data.chunk = &chunk;
        metas[0].type = SPA_META_Cursor;
        metas[0].size = sizeof(cursor);
        metas[0].data = &cursor;
        buffer.n_datas = 1;
        buffer.datas = &data;
        buffer.n_metas = withCursorMeta ? 1 : 0;
        buffer.metas = metas;
    }

    // Room for `room` rectangles of damage, filled with `rects` and zeros after them.
    void addDamage(const std::vector<spa_region>& rects, size_t room, uint32_t bytes = 0) {
        regions.assign(room, spa_meta_region{});
        for (size_t i = 0; i < rects.size() && i < room; ++i)
            regions[i].region = rects[i];
        spa_meta& m = metas[buffer.n_metas++];
        m.type = SPA_META_VideoDamage;
        m.size = bytes != 0 ? bytes : uint32_t(room * sizeof(spa_meta_region));
        m.data = regions.data();
    }

    void addHeader(uint32_t flags) { add(SPA_META_Header, header, flags); }
    void addCrop(spa_region region) { add(SPA_META_VideoCrop, crop, region); }
    void addTurn(uint32_t transform) { add(SPA_META_VideoTransform, turn, transform); }

private:
    template <typename Meta, typename Value>
    void add(uint32_t type, Meta& meta, const Value& value) {
        std::memcpy(&meta, &value, sizeof(Value));
        spa_meta& m = metas[buffer.n_metas++];
        m.type = type;
        m.size = sizeof(Meta);
        m.data = &meta;
    }
};

// One monitor of 80 x 40 showing the pattern, and its stream.
struct OneMonitor {
    QImage screen = patternScreen(QSize(80, 40));
    const QRect all{0, 0, 80, 40};
    ScreenFrames frames;
    OneMonitor() { frames.setStreams({all}); }
};

// A picture of `screen` for stream `s` of `frames` whose damage says `damage`.
void offer(ScreenFrames& frames, int s, Buffer& b, std::optional<QVector<QRect>> damage) {
    HeldPicture h = b.held();
    h.damage = std::move(damage);
    frames.offerPicture(s, std::move(h));
}

} // namespace

class TestPortal : public QObject {
    Q_OBJECT
private slots:
    void streamsMapToTheVirtualScreen_data();
    void streamsMapToTheVirtualScreen();
    void pointerMapsThroughTheStreamsPlaceAndScale();
    void everyPixelLayoutReadsTheSameColours();
    void newestPictureIsHeldAndTheOthersGoBack();
    void keptPicturesOutliveTheProducer();
    void newSessionShowsTheLastPicturesUntilItsOwn_data();
    void newSessionShowsTheLastPicturesUntilItsOwn();
    void changedOnlyWhenAPictureArrived();
    void changedWithinLooksAtTheRectangleOnly();
    void offersAreCountedAndToldWhereTheyLand();
    void buffersWithoutAPictureKeepTheLastOne_data();
    void buffersWithoutAPictureKeepTheLastOne();
    void damageIsReadWithinThePicture_data();
    void damageIsReadWithinThePicture();
    void turnedAndCroppedPicturesShowUpright_data();
    void turnedAndCroppedPicturesShowUpright();
    void changedWithinFollowsTheDamageInPixels_data();
    void changedWithinFollowsTheDamageInPixels();
    void damageAddsUpUntilLookedAt();
    void offersWakeOnlyWhereTheyChangeSomething();
    void tokenFileIsReadOnlyWhenItHoldsOneToken_data();
    void tokenFileIsReadOnlyWhenItHoldsOneToken();
    void tokenIsWrittenWhole_forTheUserAlone();
    void tokenPathIsNeverFollowedNorWaitedOn_data();
    void tokenPathIsNeverFollowedNorWaitedOn();
    void tokenPathFollowsXdgStateHome();
    void dialogParentIsTheX11WindowInHex_data();
    void dialogParentIsTheX11WindowInHex();
};

// Two monitors side by side at different heights, the second one scaled by two (its picture has
// twice the pixels of its logical size); between and around them nothing.
void TestPortal::streamsMapToTheVirtualScreen_data() {
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("invert");
    QTest::newRow("within the first") << QRect(10, 5, 40, 20) << false;
    QTest::newRow("across both and the gap below") << QRect(80, 20, 60, 50) << false;
    QTest::newRow("within the scaled one") << QRect(110, 15, 30, 20) << false;
    QTest::newRow("beyond every monitor") << QRect(-20, -20, 200, 120) << false;
    QTest::newRow("inverted across both") << QRect(80, 20, 60, 50) << true;
}

void TestPortal::streamsMapToTheVirtualScreen() {
    QFETCH(QRect, rect);
    QFETCH(bool, invert);
    const QImage screen = patternScreen(QSize(200, 100));
    const QVector<QRect> monitors{QRect(0, 0, 100, 50), QRect(100, 10, 60, 40)};
    ScreenFrames frames;
    frames.setStreams(monitors);
    Buffer first(screen, monitors[0]);
    Buffer second(screen, monitors[1], 2, PixelLayout::BGRx, 12);
    frames.offerPicture(0, first.held());
    frames.offerPicture(1, second.held());
    const QImage got = copyOf(frames, rect, invert ? RasterOp::NOTSRCCOPY : RasterOp::SRCCOPY);
    const QString diff = firstDifference(got, expectedCopy(screen, monitors, rect, invert));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestPortal::pointerMapsThroughTheStreamsPlaceAndScale() {
    ScreenFrames frames;
    QCOMPARE(frames.pointer(), std::nullopt);
    const QImage screen = patternScreen(QSize(200, 100));
    frames.setStreams({QRect(0, 0, 100, 50), QRect(100, 10, 60, 40)});
    Buffer scaled(screen, QRect(100, 10, 60, 40), 2);
    frames.offerPicture(1, scaled.held());
    frames.offerPointer(0, QPoint(7, 9));
    QCOMPARE(frames.pointer(), QPoint(7, 9));
    // On the scaled monitor a pixel is half a point.
    frames.offerPointer(1, QPoint(31, 20));
    QCOMPARE(frames.pointer(), QPoint(100 + 15, 10 + 10));
    // The stream that told last is the one the pointer is on.
    frames.offerPointer(0, QPoint(1, 2));
    QCOMPARE(frames.pointer(), QPoint(1, 2));
    // A stream that does not exist tells nothing.
    frames.offerPointer(5, QPoint(50, 50));
    QCOMPARE(frames.pointer(), QPoint(1, 2));
}

void TestPortal::everyPixelLayoutReadsTheSameColours() {
    const QImage screen = patternScreen(QSize(64, 32));
    const QRect all(0, 0, 64, 32);
    for (PixelLayout layout :
         {PixelLayout::BGRx, PixelLayout::BGRA, PixelLayout::RGBx, PixelLayout::RGBA}) {
        ScreenFrames frames;
        frames.setStreams({all});
        Buffer b(screen, all, 1, layout, 4);
        frames.offerPicture(0, b.held());
        const QString diff =
            firstDifference(copyOf(frames, all), expectedCopy(screen, {all}, all, false));
        QVERIFY2(diff.isEmpty(),
                 qPrintable(QStringLiteral("layout %1: %2").arg(int(layout)).arg(diff)));
    }
}

void TestPortal::newestPictureIsHeldAndTheOthersGoBack() {
    const QImage screen = patternScreen(QSize(40, 20));
    const QRect all(0, 0, 40, 20);
    Buffer a(screen, all), b(screen, all);
    {
        ScreenFrames frames;
        frames.setStreams({all});
        frames.offerPicture(0, a.held());
        QCOMPARE(a.released, 0);
        frames.offerPicture(0, b.held());
        QCOMPARE(a.released, 1);
        QCOMPARE(b.released, 0);
        // Pictures of unknown streams or without pixels go back at once.
        Buffer c(screen, all);
        frames.offerPicture(3, c.held());
        QCOMPARE(c.released, 1);
        HeldPicture empty = c.held();
        empty.width = 0;
        frames.offerPicture(0, std::move(empty));
        QCOMPARE(c.released, 2);
        QCOMPARE(b.released, 0);
        // New streams: everything held goes back.
        frames.setStreams({all});
        QCOMPARE(b.released, 1);
        frames.offerPicture(0, a.held());
    }
    // And when the frames go.
    QCOMPARE(a.released, 2);
}

void TestPortal::keptPicturesOutliveTheProducer() {
    const QImage screen = patternScreen(QSize(40, 20));
    const QRect all(0, 0, 40, 20);
    ScreenFrames frames;
    frames.setStreams({all});
    QImage before;
    {
        Buffer b(screen, all);
        frames.offerPicture(0, b.held());
        before = copyOf(frames, all);
        frames.keepPictures();
        QCOMPARE(b.released, 1);
        std::fill(b.bytes.begin(), b.bytes.end(), 0); // the producer reuses its memory
    }
    QCOMPARE(copyOf(frames, all), before);
    QVERIFY(frames.hasPicture());
}

// A new session (the desktop's services came back, a monitor came or went) starts with streams
// that have no picture yet: until each has its own, its place shows what the earlier session
// showed there, and black only where nothing was; the pointer stays where it was. Earlier:
// the monitors of the session before (the screen `old`); later: those of the new session (the
// screen `now`), `delivered` the ones that sent their first picture.
void TestPortal::newSessionShowsTheLastPicturesUntilItsOwn_data() {
    QTest::addColumn<QVector<QRect>>("earlier");
    QTest::addColumn<QVector<QRect>>("later");
    QTest::addColumn<QVector<int>>("delivered");
    const QRect left(0, 0, 40, 20), right(40, 0, 40, 20);
    QTest::newRow("same monitor, nothing yet") << QVector{left} << QVector{left} << QVector<int>{};
    QTest::newRow("same monitor, its picture") << QVector{left} << QVector{left} << QVector{0};
    QTest::newRow("monitor added, nothing yet")
        << QVector{left} << QVector{left, right} << QVector<int>{};
    QTest::newRow("monitor added, the old one sent")
        << QVector{left} << QVector{left, right} << QVector{0};
    QTest::newRow("monitor added, the new one sent")
        << QVector{left} << QVector{left, right} << QVector{1};
    QTest::newRow("monitor removed") << QVector{left, right} << QVector{right} << QVector<int>{};
    QTest::newRow("monitors swapped places, one sent")
        << QVector{left, right} << QVector{right, left} << QVector{1};
}

void TestPortal::newSessionShowsTheLastPicturesUntilItsOwn() {
    QFETCH(QVector<QRect>, earlier);
    QFETCH(QVector<QRect>, later);
    QFETCH(QVector<int>, delivered);
    const QRect all(0, 0, 80, 20);
    const QImage old = patternScreen(all.size());
    QImage now = old;
    now.invertPixels();
    // The producer's buffers outlive the frames that hold them.
    std::vector<std::unique_ptr<Buffer>> buffers;
    ScreenFrames frames;
    frames.setStreams(earlier);
    for (int i = 0; i < earlier.size(); ++i) {
        buffers.push_back(std::make_unique<Buffer>(old, earlier[i]));
        frames.offerPicture(i, buffers.back()->held());
    }
    frames.offerPointer(0, QPoint(5, 6));
    const std::optional<QPoint> pointer = frames.pointer();
    // The old producer goes (its buffers kept as copies), and a session between that never
    // sent anything changes nothing.
    frames.keepPictures();
    frames.setStreams({QRect(0, 0, 10, 10)});
    frames.setStreams(later);
    for (int i : delivered) {
        buffers.push_back(std::make_unique<Buffer>(now, later[i]));
        frames.offerPicture(i, buffers.back()->held());
    }
    QImage want(all.size(), QImage::Format_RGB32);
    want.fill(Qt::black);
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x) {
            const QPoint p(x, y);
            int stream = -1;
            for (int i = 0; i < later.size() && stream < 0; ++i)
                stream = later[i].contains(p) ? i : -1;
            if (stream < 0)
                continue; // on no monitor now
            if (delivered.contains(stream))
                want.setPixel(p, now.pixel(p));
            else if (std::any_of(earlier.cbegin(), earlier.cend(),
                                 [p](const QRect& r) { return r.contains(p); }))
                want.setPixel(p, old.pixel(p));
        }
    const QString diff = firstDifference(copyOf(frames, all), want);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(frames.pointer(), pointer);
}

void TestPortal::changedOnlyWhenAPictureArrived() {
    const QImage screen = patternScreen(QSize(40, 20));
    const QRect all(0, 0, 40, 20);
    ScreenFrames frames;
    frames.setStreams({all});
    QVERIFY(frames.takeChanged());
    QVERIFY(!frames.takeChanged());
    frames.offerPointer(0, QPoint(3, 3));
    QVERIFY(!frames.takeChanged());
    Buffer b(screen, all);
    frames.offerPicture(0, b.held());
    QVERIFY(frames.takeChanged());
    QVERIFY(!frames.takeChanged());
}

// A resting view is woken by each picture or pointer position a stream offers; what lands
// nowhere (an unknown stream, an empty picture) wakes nobody.
void TestPortal::offersAreCountedAndToldWhereTheyLand() {
    const QImage screen = patternScreen(QSize(40, 20));
    const QRect all(0, 0, 40, 20);
    ScreenFrames frames;
    int told = 0;
    int moved = 0; // only new pointer positions: those are what fluid following ticks on
    frames.setOnOffer([&told] { ++told; });
    frames.setOnPointer([&moved] { ++moved; });
    frames.setStreams({all, all.translated(40, 0)});
    QCOMPARE(frames.offers(), 0u);
    frames.offerPointer(0, QPoint(3, 3));
    Buffer b(screen, all);
    frames.offerPicture(0, b.held());
    QCOMPARE(frames.offers(), 2u);
    QCOMPARE(told, 2);
    QCOMPARE(moved, 1);
    // The same position again is no motion; the same pixel in another stream is.
    frames.offerPointer(0, QPoint(3, 3));
    QCOMPARE(moved, 1);
    frames.offerPointer(1, QPoint(3, 3));
    QCOMPARE(moved, 2);
    frames.offerPointer(2, QPoint(3, 3));
    Buffer elsewhere(screen, all);
    frames.offerPicture(2, elsewhere.held());
    QCOMPARE(frames.offers(), 3u);
    QCOMPARE(told, 3);
    QCOMPARE(moved, 2);
}

void TestPortal::changedWithinLooksAtTheRectangleOnly() {
    OneMonitor m;
    auto& [screen, all, frames] = m;
    const QRect rect(10, 5, 20, 10);
    Buffer a(screen, all);
    frames.offerPicture(0, a.held());
    QVERIFY(frames.changedWithin(rect));
    QVERIFY(!frames.changedWithin(rect));
    // Another rectangle: asked anew.
    QVERIFY(frames.changedWithin(rect.translated(1, 0)));
    QVERIFY(!frames.changedWithin(rect.translated(1, 0)));
    // A new picture that differs only outside the rectangle, and says so.
    screen.setPixel(70, 30, qRgb(1, 2, 3));
    Buffer b(screen, all);
    offer(frames, 0, b, QVector<QRect>{QRect(70, 30, 1, 1)});
    QVERIFY(!frames.changedWithin(rect.translated(1, 0)));
    // And one that differs inside it.
    screen.setPixel(15, 8, qRgb(1, 2, 3));
    Buffer c(screen, all);
    offer(frames, 0, c, QVector<QRect>{QRect(15, 8, 1, 1)});
    QVERIFY(frames.changedWithin(rect.translated(1, 0)));
    QVERIFY(!frames.changedWithin(rect.translated(1, 0)));
}

void TestPortal::buffersWithoutAPictureKeepTheLastOne_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("pointer"); // whether the pointer is read all the same
    QTest::newRow("a whole picture") << 0 << true;
    QTest::newRow("an empty chunk") << 1 << true;
    QTest::newRow("a corrupted chunk") << 2 << true;
    QTest::newRow("no memory") << 3 << true;
    QTest::newRow("a chunk too small for the picture") << 4 << true;
    QTest::newRow("a chunk beyond its memory") << 5 << true;
    QTest::newRow("a stride shorter than a row") << 6 << true;
    QTest::newRow("a header that calls it corrupted") << 7 << true;
    QTest::newRow("a header that calls it something else") << 8 << true;
    // Where the picture cannot be placed, neither can the pointer.
    QTest::newRow("a crop outside the picture") << 9 << false;
    QTest::newRow("a turn PipeWire does not name") << 10 << false;
}

void TestPortal::buffersWithoutAPictureKeepTheLastOne() {
    QFETCH(int, kind);
    QFETCH(bool, pointer);
    SpaFixture f(16, 8, true);
    f.cursor.id = 1;
    f.cursor.position = {12, 5};
    switch (kind) {
    case 1:
        f.chunk.size = 0;
        break;
    case 2:
        f.chunk.flags = SPA_CHUNK_FLAG_CORRUPTED;
        break;
    case 3:
        f.data.data = nullptr;
        break;
    case 4:
        f.chunk.size -= 4;
        break;
    case 5:
        f.chunk.offset = 4;
        break;
    case 6:
        f.chunk.stride = 16 * 4 - 4;
        break;
    case 7:
        f.addHeader(SPA_META_HEADER_FLAG_CORRUPTED | SPA_META_HEADER_FLAG_DISCONT);
        break;
    case 8:
        f.addHeader(SPA_META_HEADER_FLAG_DISCONT | SPA_META_HEADER_FLAG_MARKER);
        break;
    case 9:
        f.addCrop(SPA_REGION(16, 2, 4, 4));
        break;
    case 10:
        f.addTurn(SPA_META_TRANSFORMATION_Flipped270 + 1);
        break;
    }
    const auto c = platform::portal::readBuffer(&f.buffer, 16, 8);
    const bool picture = kind == 0 || kind == 8;
    QCOMPARE(c.data != nullptr, picture);
    QVERIFY(c.pointerMeta);
    QCOMPARE(c.pointer, pointer ? std::optional(QPoint(12, 5)) : std::nullopt);
    if (picture) {
        QCOMPARE(c.stride, 64);
        QCOMPARE(QSize(c.width, c.height), QSize(16, 8));
    }

    // Cursor id 0: no news of the pointer; no metadata at all: the desktop cannot tell.
    f.cursor.id = 0;
    QCOMPARE(platform::portal::readBuffer(&f.buffer, 16, 8).pointer, std::nullopt);
    SpaFixture bare(16, 8, false);
    const auto b = platform::portal::readBuffer(&bare.buffer, 16, 8);
    QVERIFY(!b.pointerMeta);
    QVERIFY(b.data != nullptr);
}

void TestPortal::damageIsReadWithinThePicture_data() {
    using Regions = std::vector<spa_region>;
    QTest::addColumn<Regions>("regions");
    QTest::addColumn<int>("room");  // 0: no damage metadata at all
    QTest::addColumn<int>("bytes"); // the metadata's size where it is not room * region
    QTest::addColumn<QVector<QRect>>("expected"); // empty: all of the picture may differ
    const QVector<QRect> all;
    QTest::newRow("no metadata") << Regions{} << 0 << 0 << all;
    QTest::newRow("one rectangle")
        << Regions{SPA_REGION(2, 1, 4, 3)} << 4 << 0 << QVector<QRect>{QRect(2, 1, 4, 3)};
    QTest::newRow("several, ended by an empty one")
        << Regions{SPA_REGION(0, 0, 2, 2), SPA_REGION(5, 5, 3, 1), SPA_REGION(0, 0, 0, 0),
                   SPA_REGION(9, 1, 1, 1)}
        << 8 << 0 << QVector<QRect>{QRect(0, 0, 2, 2), QRect(5, 5, 3, 1)};
    QTest::newRow("all the room used")
        << Regions{SPA_REGION(0, 0, 1, 1), SPA_REGION(15, 7, 1, 1)} << 2 << 0
        << QVector<QRect>{QRect(0, 0, 1, 1), QRect(15, 7, 1, 1)};
    QTest::newRow("a zero width ends it too")
        << Regions{SPA_REGION(3, 3, 0, 5), SPA_REGION(1, 1, 1, 1)} << 4 << 0 << all;
    QTest::newRow("none at all") << Regions{} << 4 << 0 << all;
    QTest::newRow("cut to the picture")
        << Regions{SPA_REGION(14, 6, 100, 100), SPA_REGION(-4, -2, 6, 4)} << 4 << 0
        << QVector<QRect>{QRect(14, 6, 2, 2), QRect(0, 0, 2, 2)};
    QTest::newRow("sizes that overflow") << Regions{SPA_REGION(1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu)} << 1
                                         << 0 << QVector<QRect>{QRect(1, 1, 15, 7)};
    QTest::newRow("wholly outside") << Regions{SPA_REGION(20, 20, 3, 3)} << 1 << 0 << all;
    QTest::newRow("metadata too small for one")
        << Regions{SPA_REGION(2, 1, 4, 3)} << 1 << int(sizeof(spa_meta_region) - 4) << all;
}

void TestPortal::damageIsReadWithinThePicture() {
    QFETCH(std::vector<spa_region>, regions);
    QFETCH(int, room);
    QFETCH(int, bytes);
    QFETCH(QVector<QRect>, expected);
    SpaFixture f(16, 8, true);
    if (room > 0)
        f.addDamage(regions, size_t(room), uint32_t(bytes));
    const auto c = platform::portal::readBuffer(&f.buffer, 16, 8);
    QVERIFY(c.data != nullptr);
    if (expected.isEmpty())
        QCOMPARE(c.damage, std::nullopt);
    else
        QCOMPARE(c.damage, expected);
    // A buffer with only the pointer tells no damage of a picture.
    f.chunk.size = 0;
    QCOMPARE(platform::portal::readBuffer(&f.buffer, 16, 8).damage, std::nullopt);
}

// A picture as a producer stores it turned by `o`, made by Qt's own turns: rotated
// counter-clockwise by quarters, mirrored left to right first for the flipped ones.
static QImage turnedByQt(const QImage& upright, Orientation o) {
    const int quarters = int(o) % 4;
    const QImage flipped = int(o) >= 4 ? upright.mirrored(true, false) : upright;
    return flipped.transformed(QTransform().rotate(-90.0 * quarters));
}

// The rectangle around the white pixels of `mask`.
static QRect whiteIn(const QImage& mask) {
    QRect r;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.pixel(x, y) == qRgb(255, 255, 255))
                r |= QRect(x, y, 1, 1);
    return r;
}

// A monitor of 40 x 24 points at (10, 0), its picture `factor` pixels a point, that the producer
// stores turned by `orientation` and, where `cropped`, within a larger buffer whose other pixels
// show nothing of the monitor. Its damage and the pointer are told in the stored buffer's pixels.
// Read through readBuffer and shown by the frames, the monitor shows upright and exact, the
// pointer lands on its point and the damage on its pixels.
void TestPortal::turnedAndCroppedPicturesShowUpright_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("cropped");
    QTest::addColumn<int>("factor");
    const char* names[] = {"normal",  "rotated 90", "rotated 180", "rotated 270",
                           "flipped", "flipped 90", "flipped 180", "flipped 270"};
    for (int o = 0; o < 8; ++o)
        for (bool cropped : {false, true})
            QTest::addRow("%s%s", names[o], cropped ? ", cropped" : "") << o << cropped << 1;
    QTest::newRow("rotated 90, cropped, two pixels a point") << 1 << true << 2;
    QTest::newRow("flipped 270, two pixels a point") << 7 << false << 2;
}

void TestPortal::turnedAndCroppedPicturesShowUpright() {
    QFETCH(int, orientation);
    QFETCH(bool, cropped);
    QFETCH(int, factor);
    const auto o = Orientation(orientation);
    const QImage screen = patternScreen(QSize(60, 24));
    const QRect monitor(10, 0, 40, 24);
    const QSize pixels = monitor.size() * factor;
    const QImage upright =
        screen.copy(monitor).scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Where the pointer and the damage lie upright, found in the stored pixels by marks.
    const QPoint pointerPoint(29, 5);
    const QPoint pointerPixel = pointerPoint * factor;
    const QRect damage(3 * factor, 10 * factor, 6 * factor, 4 * factor);
    QImage pointerMark(pixels, QImage::Format_RGB32), damageMark(pixels, QImage::Format_RGB32);
    pointerMark.fill(Qt::black);
    damageMark.fill(Qt::black);
    pointerMark.setPixel(pointerPixel, qRgb(255, 255, 255));
    for (int y = damage.top(); y <= damage.bottom(); ++y)
        for (int x = damage.left(); x <= damage.right(); ++x)
            damageMark.setPixel(x, y, qRgb(255, 255, 255));

    const QImage stored = turnedByQt(upright, o);
    const QPoint margin = cropped ? QPoint(3, 2) : QPoint(0, 0);
    QImage buffer(stored.size() + (cropped ? QSize(8, 3) : QSize(0, 0)), QImage::Format_RGB32);
    buffer.fill(qRgb(0xEE, 0x11, 0xEE));
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            buffer.setPixel(margin + QPoint(x, y), stored.pixel(x, y));
    SpaFixture f(buffer);
    f.cursor.id = 1;
    const QPoint storedPointer = whiteIn(turnedByQt(pointerMark, o)).topLeft() + margin;
    f.cursor.position = {storedPointer.x(), storedPointer.y()};
    const QRect storedDamage = whiteIn(turnedByQt(damageMark, o)).translated(margin);
    f.addDamage({SPA_REGION(storedDamage.x(), storedDamage.y(), uint32_t(storedDamage.width()),
                            uint32_t(storedDamage.height()))},
                2);
    // Without a crop the producer leaves its region without an area.
    f.addCrop(cropped ? SPA_REGION(margin.x(), margin.y(), uint32_t(stored.width()),
                                   uint32_t(stored.height()))
                      : SPA_REGION(0, 0, 0, 0));
    f.addTurn(uint32_t(orientation));

    const auto c = platform::portal::readBuffer(&f.buffer, buffer.width(), buffer.height());
    QVERIFY(c.data != nullptr);
    QCOMPARE(QSize(c.width, c.height), stored.size());
    QCOMPARE(c.orientation, o);
    QCOMPARE(c.pointer, pointerPixel);
    QCOMPARE(c.damage, QVector<QRect>{damage});

    ScreenFrames frames;
    frames.setStreams({monitor});
    HeldPicture h;
    h.data = c.data;
    h.width = c.width;
    h.height = c.height;
    h.stride = c.stride;
    h.orientation = c.orientation;
    frames.offerPicture(0, std::move(h));
    frames.offerPointer(0, *c.pointer);
    QCOMPARE(frames.pointer(), monitor.topLeft() + pointerPoint);
    const QRect rect(0, 0, 60, 24);
    const QString diff =
        firstDifference(copyOf(frames, rect), expectedCopy(screen, {monitor}, rect, false));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Kept once the producer goes: upright still.
    frames.keepPictures();
    const QString kept =
        firstDifference(copyOf(frames, rect), expectedCopy(screen, {monitor}, rect, false));
    QVERIFY2(kept.isEmpty(), qPrintable(kept));
}

// Two monitors, the second scaled by two; the rectangle lies on the scaled one, where it samples
// the pixels (20, 10) to (59, 29) of its picture. The pixels under the rectangle change in each
// new picture: whether that is seen follows what the damage says.
void TestPortal::changedWithinFollowsTheDamageInPixels_data() {
    QTest::addColumn<int>("stream");
    QTest::addColumn<std::optional<QVector<QRect>>>("damage");
    QTest::addColumn<bool>("changed");
    using R = QVector<QRect>;
    QTest::newRow("on its first pixel") << 1 << std::optional(R{QRect(20, 10, 1, 1)}) << true;
    QTest::newRow("on its last pixel") << 1 << std::optional(R{QRect(59, 29, 1, 1)}) << true;
    QTest::newRow("just left of it") << 1 << std::optional(R{QRect(0, 0, 20, 80)}) << false;
    QTest::newRow("just below it") << 1 << std::optional(R{QRect(20, 30, 40, 50)}) << false;
    QTest::newRow("several, one of them inside")
        << 1 << std::optional(R{QRect(0, 0, 2, 2), QRect(70, 5, 9, 9), QRect(40, 20, 1, 1)})
        << true;
    QTest::newRow("not told") << 1 << std::optional<R>() << true;
    QTest::newRow("the other monitor, all of it")
        << 0 << std::optional(R{QRect(0, 0, 100, 50)}) << false;
}

void TestPortal::changedWithinFollowsTheDamageInPixels() {
    QFETCH(int, stream);
    QFETCH(std::optional<QVector<QRect>>, damage);
    QFETCH(bool, changed);
    QImage screen = patternScreen(QSize(200, 100));
    const QVector<QRect> monitors{QRect(0, 0, 100, 50), QRect(100, 10, 60, 40)};
    const QRect rect(110, 15, 20, 10);
    ScreenFrames frames;
    frames.setStreams(monitors);
    Buffer first(screen, monitors[0]), second(screen, monitors[1], 2);
    offer(frames, 0, first, std::nullopt);
    offer(frames, 1, second, std::nullopt);
    QVERIFY(frames.changedWithin(rect));
    QVERIFY(!frames.changedWithin(rect));
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            screen.setPixel(x, y, qRgb(x, y, 7));
    Buffer next(screen, monitors[stream], stream == 1 ? 2 : 1);
    offer(frames, stream, next, damage);
    QCOMPARE(frames.changedWithin(rect), changed);
    QVERIFY(!frames.changedWithin(rect));
}

// Damage told with pictures that were not looked at adds up; a picture of another size may
// differ anywhere, whatever it tells.
void TestPortal::damageAddsUpUntilLookedAt() {
    OneMonitor m;
    auto& [screen, all, frames] = m;
    const QRect rect(10, 5, 20, 10);
    Buffer a(screen, all);
    offer(frames, 0, a, QVector<QRect>{QRect(0, 0, 1, 1)}); // the first picture: all of it
    QVERIFY(frames.changedWithin(rect));
    screen.setPixel(12, 6, qRgb(1, 2, 3));
    Buffer b(screen, all), c(screen, all);
    offer(frames, 0, b, QVector<QRect>{QRect(12, 6, 1, 1)});
    offer(frames, 0, c, QVector<QRect>{QRect(70, 30, 1, 1)});
    QVERIFY(frames.changedWithin(rect));
    QVERIFY(!frames.changedWithin(rect));
    screen.setPixel(13, 6, qRgb(1, 2, 3));
    Buffer wider(screen, QRect(0, 0, 80, 40), 2);
    offer(frames, 0, wider, QVector<QRect>{QRect(150, 70, 1, 1)});
    QVERIFY(frames.changedWithin(rect));
}

// A resting view watches its rectangle: pictures whose damage lies elsewhere are counted but wake
// nobody; a pointer that tells the same position again is no offer at all.
void TestPortal::offersWakeOnlyWhereTheyChangeSomething() {
    OneMonitor m;
    auto& [screen, all, frames] = m;
    int told = 0;
    frames.setOnOffer([&told] { ++told; });
    Buffer a(screen, all);
    offer(frames, 0, a, std::nullopt);
    frames.tellWithin(QRect(10, 5, 20, 10));
    struct Step {
        std::optional<QVector<QRect>> damage;
        bool told;
    };
    const Step steps[] = {
        {QVector<QRect>{QRect(40, 5, 5, 5)}, false},
        {QVector<QRect>{QRect(40, 5, 5, 5), QRect(29, 14, 1, 1)}, true},
        {QVector<QRect>{QRect(30, 15, 50, 25)}, false},
        {std::nullopt, true},
    };
    Buffer b(screen, all); // offered again and again, alive while held
    for (const Step& step : steps) {
        const int toldBefore = told;
        const auto offersBefore = frames.offers();
        offer(frames, 0, b, step.damage);
        QCOMPARE(frames.offers(), offersBefore + 1);
        QCOMPARE(told - toldBefore, step.told ? 1 : 0);
    }
    frames.tellWithin(QRect());
    offer(frames, 0, b, QVector<QRect>{QRect(79, 39, 1, 1)});
    const int toldPictures = told;
    QCOMPARE(toldPictures, 4); // the first picture came before the watch: told

    frames.offerPointer(0, QPoint(3, 3));
    frames.offerPointer(0, QPoint(3, 3));
    QCOMPARE(told, toldPictures + 1);
    frames.offerPointer(0, QPoint(3, 4));
    QCOMPARE(told, toldPictures + 2);
    QCOMPARE(frames.offers(), 8u);
}

void TestPortal::tokenFileIsReadOnlyWhenItHoldsOneToken_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected"); // empty: no token
    QTest::newRow("a token") << QByteArray("3f2a9c1e-0b7d-4e55-9a61-2c8f0d4b7e10")
                             << QStringLiteral("3f2a9c1e-0b7d-4e55-9a61-2c8f0d4b7e10");
    QTest::newRow("with a line end") << QByteArray("abc-123\n") << QStringLiteral("abc-123");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("two lines") << QByteArray("abc\ndef") << QString();
    QTest::newRow("a space") << QByteArray("abc def") << QString();
    QTest::newRow("binary") << QByteArray("ab\0\xff", 4) << QString();
    QTest::newRow("far too long") << QByteArray(4096, 'a') << QString();
}

void TestPortal::tokenFileIsReadOnlyWhenItHoldsOneToken() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screencast-token"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const auto token = platform::portal::readToken(path);
    if (expected.isEmpty())
        QCOMPARE(token, std::nullopt);
    else
        QCOMPARE(token, expected);
}

void TestPortal::tokenIsWrittenWhole_forTheUserAlone() {
    using platform::portal::readToken;
    using platform::portal::writeToken;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/lupe/screencast-token"));
    // Missing file, and a path that is a directory (unreadable as a file): nothing, no failure.
    QCOMPARE(readToken(path), std::nullopt);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("adir"))));
    QCOMPARE(readToken(dir.filePath(QStringLiteral("adir"))), std::nullopt);

    const QString token = QStringLiteral("3f2a9c1e-0b7d-4e55-9a61-2c8f0d4b7e10");
    ::umask(0022);
    QVERIFY(writeToken(path, token));
    QCOMPARE(readToken(path), token);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), token.toLatin1()); // the token alone
    f.close();

    // A file readable by others beforehand is replaced by one for the user alone.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(writeToken(path, QStringLiteral("second")));
    QCOMPARE(readToken(path), QStringLiteral("second"));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);

    // A token that is not one is not written, and the old one stays.
    QVERIFY(!writeToken(path, QStringLiteral("two words")));
    QVERIFY(!writeToken(path, QString()));
    QCOMPARE(readToken(path), QStringLiteral("second"));
    // No leftovers beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("screencast-token")});
}

// Whatever is at the token's path, reading it neither follows a link, nor waits on a pipe, nor
// takes in more than a few kB; what gives no token is told. A new token then replaces what is
// there with a regular file for the user alone (a link itself, never what it points to), or,
// where it cannot, leaves it as it was; nothing is left beside it either way.
void TestPortal::tokenPathIsNeverFollowedNorWaitedOn_data() {
    QTest::addColumn<QString>("at");      // what is at the path beforehand
    QTest::addColumn<QString>("read");    // the token read from it, "" for none
    QTest::addColumn<QString>("problem"); // a part of what reading it tells, "" for nothing
    QTest::addColumn<bool>("replaced");   // a new token takes the path
    QTest::newRow("nothing") << "nothing"
                             << ""
                             << "" << true;
    QTest::newRow("a token") << "token"
                             << "3f2a9c1e-0b7d"
                             << "" << true;
    QTest::newRow("link to a token") << "link"
                                     << ""
                                     << "symbolic link" << true;
    QTest::newRow("link to nowhere") << "dangling"
                                     << ""
                                     << "symbolic link" << true;
    QTest::newRow("named pipe") << "pipe"
                                << ""
                                << "named pipe" << true;
    QTest::newRow("directory") << "directory"
                               << ""
                               << "directory" << false;
    QTest::newRow("huge") << "huge"
                          << ""
                          << "more than 4096 bytes" << true;
    QTest::newRow("corrupt") << "corrupt"
                             << ""
                             << "no token" << true;
    QTest::newRow("no directory to write in") << "under a file"
                                              << ""
                                              << "Not a directory" << false;
}

void TestPortal::tokenPathIsNeverFollowedNorWaitedOn() {
    using platform::portal::readToken;
    using platform::portal::writeToken;
    QFETCH(QString, at);
    QFETCH(QString, read);
    QFETCH(QString, problem);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString lupeDir = dir.filePath(QStringLiteral("lupe"));
    const QString path = lupeDir + QStringLiteral("/screencast-token");
    const QByteArray cpath = QFile::encodeName(path);
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QByteArray targetToken("target-token-of-another");
    const auto put = [](const QString& file, const QByteArray& content) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    if (at == QLatin1String("under a file"))
        QVERIFY(put(lupeDir, "a file where the directory would be"));
    else
        QVERIFY(QDir().mkdir(lupeDir));
    if (at == QLatin1String("token"))
        QVERIFY(put(path, "3f2a9c1e-0b7d\n"));
    else if (at == QLatin1String("link") || at == QLatin1String("dangling"))
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), cpath.constData()), 0);
    if (at == QLatin1String("link")) {
        QVERIFY(put(target, targetToken));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther));
    } else if (at == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(cpath.constData(), 0600), 0);
    } else if (at == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (at == QLatin1String("huge")) {
        QVERIFY(put(path, QByteArray(1 << 20, 'a')));
    } else if (at == QLatin1String("corrupt")) {
        QVERIFY(put(path, QByteArray("ab\0\xff", 4)));
    }

    // On a thread of its own: a read that waits fails the case instead of hanging the test.
    QString told;
    auto reading = std::async(std::launch::async, [&] { return readToken(path, &told); });
    const bool waited = reading.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
    if (waited) {
        // A writer that comes and goes lets a reader that waits for one through, to the end.
        const int writer = ::open(cpath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        reading.wait();
    }
    const std::optional<QString> got = reading.get();
    QVERIFY2(!waited, "reading the token waited");
    QCOMPARE(got.value_or(QString()), read);
    QVERIFY2(problem.isEmpty() ? told.isEmpty() : told.contains(problem), qPrintable(told));

    const QString token = QStringLiteral("new-token");
    told.clear();
    QCOMPARE(writeToken(path, token, &told), replaced);
    QCOMPARE(told.isEmpty(), replaced);
    struct stat st {};
    if (replaced) {
        QCOMPARE(::lstat(cpath.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(readToken(path), token);
    } else if (at == QLatin1String("directory")) {
        QCOMPARE(::lstat(cpath.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
    }
    if (at == QLatin1String("link")) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), targetToken);
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0644u);
    }
    QVERIFY(at == QLatin1String("link") || !QFile::exists(target)); // no file made through a link
    if (QFileInfo(lupeDir).isDir())
        QCOMPARE(QDir(lupeDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("screencast-token")});
}

void TestPortal::tokenPathFollowsXdgStateHome() {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/var/tmp/somewhere");
    QCOMPARE(platform::portal::tokenPath(),
             QStringLiteral("/var/tmp/somewhere/lupe/screencast-token"));
    for (const char* unusable : {"", "relative/dir"}) {
        qputenv("XDG_STATE_HOME", unusable);
        QCOMPARE(platform::portal::tokenPath(),
                 QDir::homePath() + QStringLiteral("/.local/state/lupe/screencast-token"));
    }
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
}

void TestPortal::dialogParentIsTheX11WindowInHex_data() {
    QTest::addColumn<quint64>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no window") << quint64(0) << QString();
    QTest::newRow("XWayland's first client") << quint64(0x200001) << QStringLiteral("x11:200001");
    QTest::newRow("letters in lower case") << quint64(0xa0000f) << QStringLiteral("x11:a0000f");
    QTest::newRow("the highest id") << quint64(0x1fffffff) << QStringLiteral("x11:1fffffff");
}

// The portal reads the id after "x11:" as hexadecimal without a prefix; a decimal id or "0x"
// names another window or none, and the dialog opens under ours.
void TestPortal::dialogParentIsTheX11WindowInHex() {
    QFETCH(quint64, id);
    QFETCH(QString, expected);
    QCOMPARE(platform::portal::x11ParentWindow(WId(id)), expected);
}

QTEST_GUILESS_MAIN(TestPortal)
#include "test_portal.moc"
