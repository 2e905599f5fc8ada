#pragma once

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
    // carry only the pointer (no data, an empty or corrupted chunk).
    const uchar* data = nullptr;
    int stride = 0;
    // The pointer's position in the stream's pixels, when the buffer tells a new one.
    std::optional<QPoint> pointer;
    // Whether the buffer has room for the pointer's metadata at all.
    bool pointerMeta = false;
    // Where the picture differs from the producer's previous one, in the stream's pixels and
    // within the picture; nothing where the buffer does not tell (then all of it may differ).
    std::optional<QVector<QRect>> damage;
};

// Reads a mapped buffer of a stream whose pictures are width x height pixels of 4 bytes.
BufferContent readBuffer(const spa_buffer* buffer, int width, int height);

} // namespace platform::portal
