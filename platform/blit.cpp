#include "blit.h"

#include <QRegion>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The bits of a pixel that carry colour in the given format.
quint32 colourMask(QImage::Format f) {
    // RGB555 leaves out its top bit and RGB30 its top two; the default is for 32-bit formats whose
    // top byte is alpha or padding.
    switch (f) {
    case QImage::Format_RGB16:
        return 0xFFFF;
    case QImage::Format_RGB555:
        return 0x7FFF;
    case QImage::Format_RGB30:
        return 0x3FFFFFFF;
    default:
        return 0x00FFFFFF;
    }
}

// XOR with the colour mask flips the colour and keeps the alpha or pad bits: 0xFF102030 becomes
// 0xFFEFDFCF.
void invertRow(uchar* row, int w, QImage::Format f) {
    if (f == QImage::Format_RGB16 || f == QImage::Format_RGB555) {
        const auto mask = static_cast<quint16>(colourMask(f));
        auto* p = reinterpret_cast<quint16*>(row);
        for (int i = 0; i < w; ++i)
            p[i] = static_cast<quint16>(p[i] ^ mask);
    } else {
        const quint32 mask = colourMask(f);
        auto* p = reinterpret_cast<quint32*>(row);
        for (int i = 0; i < w; ++i)
            p[i] ^= mask;
    }
}

bool supported(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_RGB16 ||
           f == QImage::Format_RGB555 || f == QImage::Format_RGB30;
}

// The bits outside the colour that an opaque pixel of a 32-bit format has set.
quint32 opaqueBits(QImage::Format f) {
    return f == QImage::Format_RGB30 ? 0xC0000000u : 0xFF000000u;
}

// The target must already be clipped to dst, because the row pointers are used unchecked.
void fillBlack(QImage& dst, const QRect& target) {
    if (target.isEmpty())
        return;
    const quint32 black = dst.depth() == 32 ? opaqueBits(dst.format()) : 0u;
    for (int y = target.top(); y <= target.bottom(); ++y) {
        uchar* d = dst.scanLine(y);
        if (dst.depth() == 32) {
            auto* p = reinterpret_cast<quint32*>(d) + target.x();
            std::fill(p, p + target.width(), black);
        } else {
            const int bpp = dst.depth() / 8;
            std::memset(d + target.x() * bpp, 0, static_cast<size_t>(target.width() * bpp));
        }
    }
}

// Copies n pixels with the bits `flip` inverted and the bits `opaque` set. Four at a time and
// unaliased, so that the compiler makes it a vector loop at -O2 too: a large view copies a few
// megabytes a tick.
void copyOpaque(const quint32* __restrict s, quint32* __restrict d, int n, quint32 flip,
                quint32 opaque) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        d[i] = (s[i] ^ flip) | opaque;
        d[i + 1] = (s[i + 1] ^ flip) | opaque;
        d[i + 2] = (s[i + 2] ^ flip) | opaque;
        d[i + 3] = (s[i + 3] ^ flip) | opaque;
    }
    for (; i < n; ++i)
        d[i] = (s[i] ^ flip) | opaque;
}

} // namespace

void storePiece(const QImage& piece, QImage& dst, QPoint at, RasterOp rop) {
    const QRect target = QRect(at, piece.size()) & dst.rect();
    if (target.isEmpty())
        return;
    QImage::Format f = dst.format();
    const QImage src = (piece.format() == f || !supported(f)) ? piece : piece.convertToFormat(f);
    if (!supported(f))
        return;
    const int bpp = src.depth() / 8;
    const QPoint from = target.topLeft() - at;
    const bool opaque32 = f == QImage::Format_RGB32 || f == QImage::Format_RGB30;
    const quint32 opaque = opaqueBits(f);
    for (int y = 0; y < target.height(); ++y) {
        const uchar* s = src.constScanLine(from.y() + y) + from.x() * bpp;
        uchar* d = dst.scanLine(target.y() + y) + target.x() * bpp;
        if (opaque32) {
            // The X server leaves the pad bits undefined; RGB32 and RGB30 want them set.
            copyOpaque(reinterpret_cast<const quint32*>(s), reinterpret_cast<quint32*>(d),
                       target.width(), rop == RasterOp::NOTSRCCOPY ? colourMask(f) : 0u, opaque);
        } else {
            std::memcpy(d, s, static_cast<size_t>(target.width() * bpp));
            if (rop == RasterOp::NOTSRCCOPY)
                invertRow(d, target.width(), f);
        }
    }
}

bool blitFromMonitors(QImage& dst, QPoint at, const QRect& src, const QVector<QRect>& monitors,
                      RasterOp rop, const PieceReader& read) {
    if (src.isEmpty() || dst.isNull())
        return false;
    // Whatever lies outside every monitor is black.
    QRegion outside(src);
    for (const QRect& m : monitors)
        outside -= m;
    // The raster operation is not applied here, so these parts are black under NOTSRCCOPY too.
    for (const QRect& r : outside)
        fillBlack(dst, r.translated(at - src.topLeft()) & dst.rect());
    bool ok = true;
    for (const QRect& m : monitors) {
        const QRect piece = src & m;
        if (piece.isEmpty())
            continue;
        const QImage img = read(piece);
        // A failed piece is skipped and the loop goes on, so the other monitors are still copied.
        if (img.isNull() || img.size() != piece.size()) {
            ok = false;
            continue;
        }
        // With src starting at x = 1900 and a monitor at 1920, the piece lands 20 pixels right of
        // at.
        storePiece(img, dst, at + (piece.topLeft() - src.topLeft()), rop);
    }
    return ok;
}

} // namespace platform
