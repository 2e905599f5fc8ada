#pragma once

#include "screenframes.h"

#include <QPoint>
#include <QRect>
#include <QVector>
#include <QtGlobal>

#include <optional>

struct spa_buffer;

namespace platform::portal {

// What one buffer of a screen-sharing stream holds.
struct BufferContent {
    // The picture, when the buffer carries a whole one that fits it; null for buffers that
    // carry only the pointer (no data, an empty or corrupted chunk, a header that calls the
    // data corrupted) and for pictures that cannot be read (a crop outside the picture, a turn
    // not known).
    const uchar* data = nullptr;
    int stride = 0;
    // The picture's size in memory: the stream's, or the part the producer crops it to.
    int width = 0;
    int height = 0;
    // How the producer turned it in memory.
    Orientation orientation = Orientation::Normal;
    // The pointer's position in the pixels of the upright picture, when the buffer tells a new
    // one.
    std::optional<QPoint> pointer;
    // Whether the buffer has room for the pointer's metadata at all.
    bool pointerMeta = false;
    // Where the picture differs from the producer's previous one, in the upright picture's
    // pixels and within it; nothing where the buffer does not tell (then all of it may differ).
    std::optional<QVector<QRect>> damage;
};

// Reads a mapped buffer of a stream whose pictures are width x height pixels of 4 bytes. The
// producer's crop and turn apply to the picture, its damage and the pointer alike.
BufferContent readBuffer(const spa_buffer* buffer, int width, int height);

} // namespace platform::portal
