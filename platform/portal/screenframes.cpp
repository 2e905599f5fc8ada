/*
 * Keeps the newest picture and pointer position of each shared stream and cuts screen rectangles
 * out of them. Pictures enter through offerPicture, which swaps the held buffer, gathers damage
 * and then tells the listener; changedWithin consumes that damage and copy reads the pixels. One
 * mutex guards the streams, so an offer cannot give a buffer back while a copy reads it. The free
 * functions convert between a picture as it lies in memory and its upright form, in which damage
 * and pointer positions are expressed. setStreams has to come first, since offers for an unknown
 * index are dropped.
 */
#include "screenframes.h"

#include "../blit.h"

#include <QRegion>

#include <algorithm>
#include <cmath>

namespace platform::portal {

QImage::Format imageFormat(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::BGRx:
    case PixelLayout::BGRA:
        return QImage::Format_RGB32; // little-endian 0xxxRRGGBB
    case PixelLayout::RGBx:
    case PixelLayout::RGBA:
        return QImage::Format_RGBX8888;
    }
    return QImage::Format_RGB32;
}

Orientation inverse(Orientation o) {
    switch (o) {
    case Orientation::Rotated90:
        return Orientation::Rotated270;
    case Orientation::Rotated270:
        return Orientation::Rotated90;
    default:
        return o; // the others undo themselves
    }
}

QSize turnedSize(QSize size, Orientation o) {
    switch (o) {
    case Orientation::Rotated90:
    case Orientation::Rotated270:
    case Orientation::Flipped90:
    case Orientation::Flipped270:
        return size.transposed();
    default:
        return size;
    }
}

// `size` is the size before the turn. A 4x3 picture under Rotated90 has right = 3, so its top
// right pixel (3, 0) goes to (0, 0) and its top left one to (0, 3), inside the turned 3x4 picture.
QPoint turnedPixel(QPoint p, QSize size, Orientation o) {
    const int x = p.x(), y = p.y();
    const int right = size.width() - 1, bottom = size.height() - 1;
    switch (o) {
    case Orientation::Normal:
        return p;
    case Orientation::Rotated90:
        return {y, right - x};
    case Orientation::Rotated180:
        return {right - x, bottom - y};
    case Orientation::Rotated270:
        return {bottom - y, x};
    case Orientation::Flipped:
        return {right - x, y};
    case Orientation::Flipped90:
        return {y, x};
    case Orientation::Flipped180:
        return {x, bottom - y};
    case Orientation::Flipped270:
        return {bottom - y, right - x};
    }
    return p;
}

QRect turnedRect(const QRect& r, QSize size, Orientation o) {
    // An empty rectangle has its corners in reverse order, and the sorting below would make a
    // non-empty one of it.
    if (r.isEmpty())
        return {};
    const QPoint a = turnedPixel(r.topLeft(), size, o);
    const QPoint b = turnedPixel(r.bottomRight(), size, o);
    // A turn may swap which corner is the upper left. In a 4x3 picture under Rotated90, the pixels
    // (0, 0) to (1, 0) become (0, 3) and (0, 2), sorted here to (0, 2) to (0, 3).
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

ScreenFrames::~ScreenFrames() {
    for (Stream& s : m_streams)
        giveBack(s);
}

// Forgets the buffer after releasing it, so that a second call does nothing. Apart from the
// destructor, callers hold m_mutex here, so a release callback must not call back into a method
// that locks it.
void ScreenFrames::giveBack(Stream& s) {
    if (s.held && s.held->release)
        s.held->release();
    s.held.reset();
}

// The part `piece` (virtual screen) of a picture that spans `logical`, upright: a view into the
// picture where it lies upright and its pixels and points match, else sampled at the nearest pixel
// of each point's centre into `scaled`.
static QImage pieceOf(const ScreenFrames::Picture& pic, const QRect& logical, const QRect& piece,
                      QImage& scaled) {
    const QRect local = piece.translated(-logical.topLeft());
    const QImage& stored = pic.stored;
    const QSize upright = pic.size();
    // The returned view shares the picture's memory (4 bytes per pixel in every layout), so it
    // must be used up before the buffer can be given back, that is, under the same lock.
    if (pic.orientation == Orientation::Normal && upright == logical.size())
        return QImage(stored.constScanLine(local.y()) + local.x() * 4, local.width(),
                      local.height(), stored.bytesPerLine(), stored.format());
    scaled = QImage(piece.size(), stored.format());
    const double fx = double(upright.width()) / logical.width();
    const double fy = double(upright.height()) / logical.height();
    for (int y = 0; y < local.height(); ++y) {
        // With 100 points over 150 pixels the factor is 1.5: point 1 has its centre at 1.5 and
        // reads pixel 2 (2.25 cut down), point 99 reads pixel 149. The clamp keeps rounding from
        // leaving the picture.
        const int uy = std::clamp(int((local.y() + y + 0.5) * fy), 0, upright.height() - 1);
        auto* out = reinterpret_cast<quint32*>(scaled.scanLine(y));
        for (int x = 0; x < local.width(); ++x) {
            const int ux = std::clamp(int((local.x() + x + 0.5) * fx), 0, upright.width() - 1);
            // The orientation leads from upright to memory, so it is applied as it is, with the
            // upright size, to find the stored pixel.
            const QPoint at = turnedPixel(QPoint(ux, uy), upright, pic.orientation);
            out[x] = reinterpret_cast<const quint32*>(stored.constScanLine(at.y()))[at.x()];
        }
    }
    return scaled;
}

// An own copy of a picture, upright.
static QImage uprightCopy(const ScreenFrames::Picture& pic) {
    // copy() detaches from the producer's memory; a plain QImage assignment would still point into
    // it.
    if (pic.orientation == Orientation::Normal || pic.isNull())
        return pic.stored.copy();
    // With the picture's own size as the logical one both factors are 1, so pieceOf turns the
    // pixels without scaling them.
    const QRect all(QPoint(0, 0), pic.size());
    QImage out;
    pieceOf(pic, all, all, out);
    return out;
}

void ScreenFrames::setStreams(const QVector<QRect>& logical) {
    std::lock_guard lock(m_mutex);
    // What the view shows now stays until the new streams replace it: the pictures of this
    // session first, then those of earlier ones that still show somewhere.
    QVector<Earlier> earlier;
    for (const Stream& s : std::as_const(m_streams)) {
        if (const Picture pic = pictureOf(s); !pic.isNull())
            earlier.push_back(Earlier{s.logical, uprightCopy(pic)});
    }
    QRegion covered;
    for (const Earlier& e : std::as_const(earlier))
        covered += e.logical;
    // An older picture stays if any part of it sticks out from under this session's pictures. It
    // is added behind them, which keeps the list ordered from newest to oldest for earlierPiece.
    for (Earlier& e : m_earlier) {
        if (!(QRegion(e.logical) - covered).isEmpty())
            earlier.push_back(std::move(e));
    }
    m_earlier = std::move(earlier);
    // Has to be read before the streams are cleared, as the position is worked out from the
    // stream's place and picture size.
    if (const std::optional<QPoint> p = pointerLocked())
        m_earlierPointer = p;
    // The copies above were taken from these buffers, so they can go back only now.
    for (Stream& s : m_streams)
        giveBack(s);
    m_streams.clear();
    for (const QRect& r : logical)
        m_streams.push_back(Stream{r, nullptr, {}, std::nullopt, {}, true});
    // The index belonged to the old list; at -1 pointerLocked falls back to m_earlierPointer.
    m_pointerStream = -1;
    m_changed = true;
    m_hadPicture = false;
}

void ScreenFrames::offerPicture(int index, HeldPicture picture) {
    std::unique_lock lock(m_mutex);
    // The stride test ensures that a row holds all its 4-byte pixels, as the readers rely on it
    // without checking again.
    if (index < 0 || index >= m_streams.size() || picture.data == nullptr || picture.width <= 0 ||
        picture.height <= 0 || picture.stride < picture.width * 4) {
        lock.unlock();
        if (picture.release)
            picture.release();
        return;
    }
    Stream& s = m_streams[index];
    // A picture of another size, or one that does not tell, may differ anywhere.
    QRegion damage;
    const QSize upright =
        turnedSize(QSize(picture.width, picture.height), inverse(picture.orientation));
    // Compares with the picture still held or kept, so it must come before giveBack. A stream
    // without a picture has size 0x0 and so counts its first one as changed anywhere.
    const bool anywhere = !picture.damage || pictureSize(s) != upright;
    if (anywhere)
        damage = QRect(QPoint(0, 0), upright);
    else
        for (const QRect& r : *picture.damage)
            damage += r;
    giveBack(s);
    s.held = std::make_shared<HeldPicture>(std::move(picture));
    s.kept = QImage();
    // Damage adds up over several pictures, since more than one may arrive between two looks of
    // changedWithin.
    s.allDamaged = s.allDamaged || anywhere;
    s.damage += damage;
    // The new picture is already in place here, so touches scales with its size, the one the
    // damage is given in.
    const bool tell = m_tellWithin.isEmpty() || touches(s, m_tellWithin, damage);
    m_changed = true;
    m_hadPicture = true;
    // Once every stream has a picture, the earlier session's are no longer seen.
    if (!m_earlier.isEmpty() &&
        std::all_of(m_streams.cbegin(), m_streams.cend(),
                    [](const Stream& t) { return t.held || !t.kept.isNull(); }))
        m_earlier.clear();
    // The listener is called without the lock, so it may call the store's own methods.
    lock.unlock();
    offered(tell);
}

void ScreenFrames::offerPointer(int index, QPoint pixel) {
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= m_streams.size())
            return;
        if (m_pointerStream == index && m_streams[index].pixelPointer == pixel)
            return;
        // Position and index are set together under the lock: whenever m_pointerStream is not
        // negative, that stream has a position, which pointerLocked dereferences unchecked. The
        // stream that reported last owns the pointer.
        m_streams[index].pixelPointer = pixel;
        m_pointerStream = index;
    }
    if (m_onPointer)
        m_onPointer();
    offered(true);
}

// Limits the calls of the listener alone; pictures elsewhere are still stored, counted and added
// to the damage.
void ScreenFrames::tellWithin(const QRect& rect) {
    std::lock_guard lock(m_mutex);
    m_tellWithin = rect;
}

void ScreenFrames::offered(bool tell) {
    // Counted before the call, so that a listener reading offers() finds this offer included.
    ++m_offers;
    if (tell && m_onOffer)
        m_onOffer();
}

QSize ScreenFrames::pictureSize(const Stream& s) {
    return pictureOf(s).size();
}

bool ScreenFrames::touches(const Stream& s, const QRect& rect, const QRegion& damage) {
    const QRect local = (rect & s.logical).translated(-s.logical.topLeft());
    const QSize size = pictureSize(s);
    if (local.isEmpty() || damage.isEmpty() || size.isEmpty())
        return false;
    if (size == s.logical.size())
        return damage.intersects(local);
    // The pixels the copy samples for these points (the nearest one to each point's centre)
    // lie within the points' whole extent in pixels.
    const double fx = double(size.width()) / s.logical.width();
    const double fy = double(size.height()) / s.logical.height();
    // Rounding outwards takes in every sampled pixel. At 1.5 pixels per point, point 1 spans 1.5
    // to 3, giving left 1 and right 3, so pixels 1 to 2; the copy samples pixel 2. The right and
    // bottom bounds are exclusive, hence the -1 below for QRect's inclusive corners.
    const int left = int(std::floor(local.left() * fx));
    const int top = int(std::floor(local.top() * fy));
    const int right = int(std::ceil((local.right() + 1) * fx));
    const int bottom = int(std::ceil((local.bottom() + 1) * fy));
    return damage.intersects(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

bool ScreenFrames::takeDamageWithin(const QRect& rect) {
    bool touched = false;
    // Goes through all streams even once one is touched, because the damage of each must be
    // forgotten. Damage outside `rect` can be dropped too: a look at another rectangle reports a
    // change anyway.
    for (Stream& s : m_streams) {
        if (s.allDamaged && rect.intersects(s.logical))
            touched = true;
        else if (!touched && touches(s, rect, s.damage))
            touched = true;
        s.damage = QRegion();
        s.allDamaged = false;
    }
    return touched;
}

void ScreenFrames::keepPictures() {
    std::lock_guard lock(m_mutex);
    for (Stream& s : m_streams) {
        if (!s.held)
            continue;
        // The copy has to precede giveBack, after which the producer may overwrite the memory.
        s.kept = uprightCopy(pictureOf(s));
        giveBack(s);
    }
}

void ScreenFrames::bufferGone(int index, const void* tag) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_streams.size())
        return;
    Stream& s = m_streams[index];
    // Another tag means that a newer picture has replaced this buffer, and there is nothing left
    // to save.
    if (!s.held || s.held->tag != tag)
        return;
    s.kept = uprightCopy(pictureOf(s));
    // Dropped without calling release, unlike giveBack, since the producer is taking the buffer
    // away itself.
    s.held.reset();
}

ScreenFrames::Picture ScreenFrames::pictureOf(const Stream& s) {
    // Wraps the producer's memory without copying, so the result is valid only while the lock is
    // held and the buffer stays. A kept picture was made upright when it was copied, hence Normal
    // below.
    if (s.held)
        return {QImage(s.held->data, s.held->width, s.held->height, s.held->stride,
                       imageFormat(s.held->layout)),
                s.held->orientation};
    return {s.kept, Orientation::Normal};
}

std::optional<QPoint> ScreenFrames::pointer() const {
    std::lock_guard lock(m_mutex);
    return pointerLocked();
}

std::optional<QPoint> ScreenFrames::pointerLocked() const {
    if (m_pointerStream < 0)
        return m_earlierPointer;
    const Stream& s = m_streams[m_pointerStream];
    const QPoint p = *s.pixelPointer;
    const QSize pic = pictureSize(s);
    // Without a picture there is no scale to apply, and the pixels are taken as points.
    if (pic.isEmpty() || pic == s.logical.size())
        return s.logical.topLeft() + p;
    // Pixels to points: the stream's picture spans its logical rectangle.
    const double fx = double(s.logical.width()) / pic.width();
    const double fy = double(s.logical.height()) / pic.height();
    // A picture 200 pixels wide over 100 points gives the factor 0.5, so pixel 151 lies at point
    // 75 of the stream's place.
    return s.logical.topLeft() + QPoint(int(std::floor(p.x() * fx)), int(std::floor(p.y() * fy)));
}

bool ScreenFrames::takeChanged() {
    std::lock_guard lock(m_mutex);
    // The flag is shared with changedWithin: whichever of the two is called first takes the news
    // from the other.
    return std::exchange(m_changed, false);
}

bool ScreenFrames::changedWithin(const QRect& rect) {
    // Compared before m_lastRect is overwritten. m_looked makes the first call report a change
    // even if `rect` equals the default rectangle.
    const bool sameRect = rect == m_lastRect && m_looked;
    bool pictures = false;
    bool touched = false;
    {
        std::lock_guard lock(m_mutex);
        pictures = std::exchange(m_changed, false);
        // Taken even when the rectangle is new, since the copy that follows a reported change
        // already shows these pictures.
        touched = takeDamageWithin(rect);
    }
    m_lastRect = rect;
    m_looked = true;
    // Pixels no picture has touched since the last look are the ones seen then; whether those
    // it touched differ, the caller's copy shows.
    return !sameRect || (pictures && touched);
}

bool ScreenFrames::hasPicture() const {
    std::lock_guard lock(m_mutex);
    // setStreams resets this, so pictures carried over from an earlier session do not count.
    return m_hadPicture;
}

QImage ScreenFrames::earlierPiece(const QRect& piece) const {
    QImage out(piece.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    // The first picture that shows a place is the newest there: drawn last.
    for (auto e = m_earlier.crbegin(); e != m_earlier.crend(); ++e) {
        // Only the overlap is drawn, at its offset within the piece; places that no earlier
        // picture covers keep the black fill. The caller holds the lock.
        const QRect part = piece & e->logical;
        if (part.isEmpty())
            continue;
        QImage scaled;
        storePiece(pieceOf(Picture{e->picture}, e->logical, part, scaled), out,
                   part.topLeft() - piece.topLeft(), RasterOp::SRCCOPY);
    }
    return out;
}

QVector<QRect> ScreenFrames::places() const {
    std::lock_guard lock(m_mutex);
    QVector<QRect> places;
    for (const Stream& s : m_streams)
        places.push_back(s.logical);
    return places;
}

bool ScreenFrames::copy(QImage& dst, QPoint at, const QRect& src, RasterOp rop) const {
    // Held for the whole copy, because `read` hands out views straight into the producers'
    // buffers.
    std::lock_guard lock(m_mutex);
    QVector<QRect> monitors;
    for (const Stream& s : m_streams)
        monitors.push_back(s.logical);
    QImage scaled; // a sampled piece lives here until it is stored
    const auto read = [&](const QRect& piece) -> QImage {
        // The first stream that covers the piece wholly is the one it was cut from.
        for (const Stream& s : m_streams) {
            if (!s.logical.contains(piece))
                continue;
            const Picture pic = pictureOf(s);
            // A stream still without a picture is filled from the earlier session, so the change
            // of session does not blank its place.
            if (pic.isNull())
                return scaled = earlierPiece(piece);
            return pieceOf(pic, s.logical, piece, scaled);
        }
        return {};
    };
    return blitFromMonitors(dst, at, src, monitors, rop, read);
}

} // namespace platform::portal
