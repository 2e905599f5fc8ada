#pragma once

#include "connection.h"
#include "sharedmemory.h"

#include "../screen.h"

#include <QRect>
#include <QVector>

namespace platform::x11 {

// Copies of the root window: through one shared-memory block, reused by every copy and grown
// when a larger one is needed, where the server takes memory by descriptor, else through plain
// GetImage requests. The monitor layout is kept between copies and asked for again only after
// the server said that it changed.
class Copier {
public:
    explicit Copier(Connection& x);

    // The layout of now, or nothing.
    std::optional<ScreenLayout> layout();
    bool copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout, RasterOp rop);
    bool usesSharedMemory() const { return m_shm; }

private:
    bool ensureBlock(size_t size);
    bool refreshLayout();
    int bytesPerLine(int w) const { return ((w * m_x.bitsPerPixel() + 31) / 32) * 4; }

    Connection& m_x;
    bool m_shm;
    SharedBlock m_block;
    quint64 m_layoutSeen = 0;
    bool m_layoutKnown = false;
    QVector<QRect> m_monitors;
};

} // namespace platform::x11
