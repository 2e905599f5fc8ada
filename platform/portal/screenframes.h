#pragma once

#include "../screen.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::portal {

// The pixel layouts a screen-sharing stream may deliver, named by their bytes in memory.
enum class PixelLayout { BGRx, BGRA, RGBx, RGBA };

// The image format that reads a row of the layout unchanged (the fourth byte is ignored).
QImage::Format imageFormat(PixelLayout layout);

// How a producer turned a picture in memory, in PipeWire's order and sense: rotated
// counter-clockwise by 90, 180 or 270 degrees, or first mirrored left to right and then rotated
// so. A rotated monitor's stream may deliver its pictures unturned and say so.
enum class Orientation : quint8 {
    Normal,
    Rotated90,
    Rotated180,
    Rotated270,
    Flipped,
    Flipped90,
    Flipped180,
    Flipped270,
};

// The orientation that undoes `o`.
Orientation inverse(Orientation o);
// The size of a picture of `size` once it is turned by `o`.
QSize turnedSize(QSize size, Orientation o);
// Where pixel `p` of a picture of `size` lies once the picture is turned by `o`.
QPoint turnedPixel(QPoint p, QSize size, Orientation o);
// The same for a rectangle of pixels.
QRect turnedRect(const QRect& r, QSize size, Orientation o);

// One picture of a stream as the producer delivered it: memory the store does not own, valid
// until `release` is called (which gives the buffer back to the producer). Nothing is copied.
struct HeldPicture {
    const uchar* data = nullptr;
    int width = 0;  // pixels, as it lies in memory
    int height = 0; // pixels, as it lies in memory
    int stride = 0; // bytes
    PixelLayout layout = PixelLayout::BGRx;
    // How it lies in memory: turned by this from upright.
    Orientation orientation = Orientation::Normal;
    std::function<void()> release;
    const void* tag = nullptr; // which of the producer's buffers it is
    // Where it differs from the stream's picture before, in its upright pixels; nothing where
    // the producer does not tell (then anywhere).
    std::optional<QVector<QRect>> damage;
};

// The newest picture and pointer position of each stream of a screen-sharing session, and the
// copy of a screen rectangle from them. The stream thread offers pictures and positions; the GUI
// thread copies at the tick. Each stream covers its logical rectangle of the virtual screen; its
// pictures may have more (or fewer) pixels than that rectangle has points, as under scaling,
// and are then sampled at the nearest pixel. Everything outside every stream is black.
class ScreenFrames {
public:
    ScreenFrames() = default;
    ~ScreenFrames();
    ScreenFrames(const ScreenFrames&) = delete;
    ScreenFrames& operator=(const ScreenFrames&) = delete;

    // Starts over with these streams (their logical rectangles, in the order of their indices);
    // all pictures held so far are given back. Until a new stream has its first picture, its
    // place shows what the streams before showed there (black where none did), and until one
    // tells the pointer, the pointer stays where it was last: a new session does not blank the
    // view.
    void setStreams(const QVector<QRect>& logical);

    // The newest picture of stream `index`: the one held before is given back. A picture whose
    // stream is unknown or whose size is empty is given back at once.
    void offerPicture(int index, HeldPicture picture);

    // The pointer's position in stream `index`, in the pixels of its upright picture. The same
    // position again is no offer.
    void offerPointer(int index, QPoint pixel);

    // Offers of pictures are told (setOnOffer) only where their damage touches `rect` (virtual
    // screen; anywhere when it is empty), or where they do not tell their damage. Every
    // pointer position is told.
    void tellWithin(const QRect& rect);

    // Replaces each held picture by a copy of its own and gives the buffers back: the producer
    // is about to go, and the view keeps the last picture.
    void keepPictures();

    // The producer takes buffer `tag` of stream `index` away (its memory goes with it): when it
    // is the one held, its picture is kept as a copy, and it is not given back.
    void bufferGone(int index, const void* tag);

    // The pointer on the virtual screen, or nothing before any stream told it.
    std::optional<QPoint> pointer() const;

    // Whether any picture arrived since the previous call (true on the first call).
    bool takeChanged();

    // Whether the pixels inside `rect` (virtual screen) may differ from those of the previous
    // call: true for another rectangle and on the first call; after a new picture, true where
    // its damage (or, where it tells none, the whole picture) touches `rect`. Nothing is copied
    // here: pictures whose damage lies elsewhere (another window, the program's own view) cost
    // no copy at all, and the caller's one copy shows whether the pixels there differ.
    bool changedWithin(const QRect& rect);

    // Whether any stream has delivered a picture.
    bool hasPicture() const;

    // The streams' logical rectangles, the places copy() reads.
    QVector<QRect> places() const;

    // How many pictures and pointer positions were offered so far, told or not.
    std::uint64_t offers() const { return m_offers.load(); }
    // Called on the stream thread after each offer (set before the stream starts).
    void setOnOffer(std::function<void()> onOffer) { m_onOffer = std::move(onOffer); }
    // Called on the stream thread after each new pointer position, before the offer is told
    // (set before the stream starts).
    void setOnPointer(std::function<void()> onPointer) { m_onPointer = std::move(onPointer); }

    // Copies the w x h block at (left, top) of the virtual screen into dst at (x, y) with the
    // raster operation. Where a stream has no picture yet, black. Returns false for an empty
    // block or destination.
    bool copy(QImage& dst, QPoint at, const QRect& src, RasterOp rop) const;

    // A picture as it lies in memory, and how it is turned there.
    struct Picture {
        QImage stored;
        Orientation orientation = Orientation::Normal;
        bool isNull() const { return stored.isNull(); }
        QSize size() const { return turnedSize(stored.size(), inverse(orientation)); }
    };

private:
    struct Stream {
        QRect logical;
        std::shared_ptr<HeldPicture> held; // the producer's buffer
        QImage kept;                       // an own upright copy, once the producer has gone
        std::optional<QPoint> pixelPointer;
        // Where the pictures changed since changedWithin looked last, in the stream's pixels.
        QRegion damage;
        bool allDamaged = true;
    };
    // A picture of an earlier session, shown until the new streams have their own.
    struct Earlier {
        QRect logical;
        QImage picture;
    };
    static void giveBack(Stream& s);
    void offered(bool tell);
    static Picture pictureOf(const Stream& s);
    static QSize pictureSize(const Stream& s);
    // Whether pixels of `s` that `rect` (virtual screen) samples lie in `damage`.
    static bool touches(const Stream& s, const QRect& rect, const QRegion& damage);
    // Whether the damage since the last look touches `rect`; forgets it. Called locked.
    bool takeDamageWithin(const QRect& rect);
    std::optional<QPoint> pointerLocked() const;
    QImage earlierPiece(const QRect& piece) const;

    mutable std::mutex m_mutex;
    QVector<Stream> m_streams;
    int m_pointerStream = -1;
    QVector<Earlier> m_earlier;
    std::optional<QPoint> m_earlierPointer;
    bool m_changed = true;
    bool m_hadPicture = false;
    std::atomic<std::uint64_t> m_offers{0};
    std::function<void()> m_onOffer;
    std::function<void()> m_onPointer;
    QRect m_tellWithin;
    // What changedWithin saw last (used by the GUI thread alone).
    QRect m_lastRect;
    bool m_looked = false;
};

} // namespace platform::portal
