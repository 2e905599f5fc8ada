#include "stretch.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies n pixels with stores that go past the cache, for memory that another process reads
// next (a picture window's, which the X server has just read): a cached store would first
// fetch each line back from the reader.
void streamRow(quint32* d, const quint32* s, int n) {
#if defined(__SSE2__)
    int i = 0;
    for (; i < n && (reinterpret_cast<quintptr>(d + i) & 15) != 0; ++i)
        d[i] = s[i];
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    for (; i < n; ++i)
        d[i] = s[i];
#else
    std::memcpy(d, s, static_cast<size_t>(n) * 4);
#endif
}

// The streaming stores are seen by others before anything the program does after them.
void streamed() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Each source pixel of the row becomes K target pixels.
template <int K> void widen(const quint32* sp, quint32* d, int w) {
    for (int sx = 0; sx < w; ++sx, d += K) {
        const quint32 v = sp[sx];
        for (int j = 0; j < K; ++j)
            d[j] = v;
    }
}

// Writes a picture of the given size, stretched by pixel replication, into out, which has the
// target size. row(sy) gives source row sy in out's 32-bit format; it is asked for each row once,
// top to bottom. Streaming, each target row is made in memory of our own and stored past the
// cache (see streamRow).
template <class Row> void replicateInto(QSize size, Row row, QImage& out, bool stream) {
    const int w = size.width();
    const int h = size.height();
    const int tw = out.width();
    const int th = out.height();
    const int k = tw % w == 0 ? tw / w : 0; // a whole factor across, or 0
    std::vector<int> column;
    if (k != 1 && k != 2 && k != 4 && k != 8 && k != 10) {
        column.resize(static_cast<size_t>(tw));
        for (int x = 0; x < tw; ++x)
            column[static_cast<size_t>(x)] = static_cast<int>(static_cast<long long>(x) * w / tw);
    }
    std::vector<quint32> line(stream ? static_cast<size_t>(tw) : 0);
    int lastRow = -1;
    for (int y = 0; y < th; ++y) {
        const int sy = static_cast<int>(static_cast<long long>(y) * h / th);
        auto* const target = reinterpret_cast<quint32*>(out.scanLine(y));
        if (sy == lastRow) {
            // The same source row as the line above: copy that line.
            if (stream)
                streamRow(target, line.data(), tw);
            else
                std::memcpy(target, out.constScanLine(y - 1), static_cast<size_t>(tw) * 4);
            continue;
        }
        lastRow = sy;
        quint32* const d = stream ? line.data() : target;
        const quint32* sp = row(sy);
        switch (k) {
        case 1:
            std::memcpy(d, sp, static_cast<size_t>(tw) * 4);
            break;
        case 2:
            widen<2>(sp, d, w);
            break;
        case 4:
            widen<4>(sp, d, w);
            break;
        case 8:
            widen<8>(sp, d, w);
            break;
        case 10:
            widen<10>(sp, d, w);
            break;
        default:
            for (int x = 0; x < tw; ++x)
                d[x] = sp[column[static_cast<size_t>(x)]];
        }
        if (stream)
            streamRow(target, d, tw);
    }
    if (stream)
        streamed();
}

// The rows of an indexed picture (the greys) in 32 bits, one look-up per pixel, so that the
// picture needs no converted copy.
class IndexedRows {
public:
    explicit IndexedRows(const QImage& src) : m_src(src), m_row(static_cast<size_t>(src.width())) {
        const QVector<QRgb> colors = src.colorTable();
        // The palette of the 256 greys needs no table.
        m_ramp = colors.size() == 256;
        for (int i = 0; m_ramp && i < 256; ++i)
            m_ramp = (colors[i] | 0xFF000000u) == qRgb(i, i, i);
        m_table.fill(0xFF000000u); // an index beyond the colours is black
        for (int i = 0; i < colors.size() && i < 256; ++i)
            m_table[static_cast<size_t>(i)] = colors[i] | 0xFF000000u;
    }

    const quint32* operator()(int y) {
        const uchar* __restrict s = m_src.constScanLine(y);
        quint32* __restrict d = m_row.data();
        const int w = m_src.width();
        if (m_ramp)
            for (int x = 0; x < w; ++x)
                d[x] = 0xFF000000u | quint32(s[x]) << 16 | quint32(s[x]) << 8 | s[x];
        else
            for (int x = 0; x < w; ++x)
                d[x] = m_table[s[x]];
        return d;
    }

private:
    const QImage& m_src;
    std::vector<quint32> m_row;
    std::array<quint32, 256> m_table;
    bool m_ramp;
};

} // namespace

QSize deviceSize(QSize size, qreal ratio) {
    if (ratio == 1.0)
        return size;
    return {static_cast<int>(std::lround(size.width() * ratio)),
            static_cast<int>(std::lround(size.height() * ratio))};
}

QImage stretchReplicate(const QImage& src, QSize to) {
    QImage out;
    stretchReplicate(src, to, out);
    return out;
}

void stretchReplicate(const QImage& src, QSize to, QImage& out) {
    stretchReplicate(src, to, out, false);
}

void stretchReplicate(const QImage& src, QSize to, QImage& out, bool stream) {
    if (src.isNull() || to.isEmpty()) {
        out = QImage();
        return;
    }
    const QImage::Format f =
        src.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // The pixels of out are written over where nobody else holds them.
    if (out.size() != to || out.format() != f || !out.isDetached())
        out = QImage(to, f);
    if (out.isNull())
        return;
    if (src.format() == QImage::Format_Indexed8 && f == QImage::Format_RGB32) {
        replicateInto(src.size(), IndexedRows(src), out, stream);
        return;
    }
    const QImage s = src.format() == f ? src : src.convertToFormat(f);
    if (s.isNull()) {
        out = QImage();
        return;
    }
    replicateInto(
        s.size(), [&s](int y) { return reinterpret_cast<const quint32*>(s.constScanLine(y)); }, out,
        stream);
}
