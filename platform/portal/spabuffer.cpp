#include "spabuffer.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>

#include <algorithm>
#include <cstdint>

namespace platform::portal {

namespace {

// The part of `picture` (in the stream's pixels) that a region names: sizes are unsigned, so
// anything beyond the picture is cut to it before it can overflow.
QRect within(const spa_region& region, const QRect& picture) {
    const auto clamp = [](std::int64_t v, int low, int high) {
        return int(std::clamp<std::int64_t>(v, std::int64_t(low) - 1, std::int64_t(high) + 1));
    };
    const std::int64_t x = region.position.x, y = region.position.y;
    const int left = clamp(x, picture.left(), picture.right() + 1);
    const int top = clamp(y, picture.top(), picture.bottom() + 1);
    const int right =
        clamp(x + std::int64_t(region.size.width), picture.left(), picture.right() + 1);
    const int bottom =
        clamp(y + std::int64_t(region.size.height), picture.top(), picture.bottom() + 1);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & picture;
}

// The rectangles of the damage metadata that lie within `picture` (the stream's pixels), moved
// to its origin; nothing when the buffer has no such metadata or names no rectangle within the
// picture (a producer sends no new picture where nothing changed, so all of it is taken as
// changed then).
std::optional<QVector<QRect>> damageOf(spa_buffer* buf, const QRect& picture) {
    const spa_meta* meta = spa_buffer_find_meta(buf, SPA_META_VideoDamage);
    if (meta == nullptr || meta->data == nullptr)
        return std::nullopt;
    QVector<QRect> rects;
    const spa_meta_region* r = nullptr;
    spa_meta_for_each(r, meta) {
        // The first region without an area ends the list.
        if (!spa_meta_region_is_valid(r))
            break;
        if (const QRect piece = within(r->region, picture); !piece.isEmpty())
            rects.push_back(piece.translated(-picture.topLeft()));
    }
    if (rects.isEmpty())
        return std::nullopt;
    return rects;
}

// The part of the stream's width x height pixels that the producer's crop leaves: all of them
// without a crop, nothing where the crop lies outside.
QRect cropOf(spa_buffer* buf, int width, int height) {
    const QRect all(0, 0, width, height);
    const auto* crop = static_cast<const spa_meta_region*>(
        spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    if (crop == nullptr || !spa_meta_region_is_valid(crop))
        return all;
    return within(crop->region, all);
}

// How the producer turned the picture; nothing for a turn it does not name in PipeWire's terms.
std::optional<Orientation> orientationOf(spa_buffer* buf) {
    const auto* turn = static_cast<const spa_meta_videotransform*>(
        spa_buffer_find_meta_data(buf, SPA_META_VideoTransform, sizeof(spa_meta_videotransform)));
    if (turn == nullptr)
        return Orientation::Normal;
    if (turn->transform > SPA_META_TRANSFORMATION_Flipped270)
        return std::nullopt;
    return Orientation(turn->transform);
}

} // namespace

BufferContent readBuffer(const spa_buffer* buffer, int width, int height) {
    BufferContent out;
    if (buffer == nullptr)
        return out;
    auto* buf = const_cast<spa_buffer*>(buffer);
    out.pointerMeta = spa_buffer_find_meta(buf, SPA_META_Cursor) != nullptr;
    auto* cursor = static_cast<const spa_meta_cursor*>(
        spa_buffer_find_meta_data(buf, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    std::optional<QPoint> pointer;
    if (cursor != nullptr && spa_meta_cursor_is_valid(cursor))
        pointer = QPoint(cursor->position.x, cursor->position.y);
    if (width <= 0 || height <= 0) {
        out.pointer = pointer; // no picture to place it in yet
        return out;
    }
    const QRect crop = cropOf(buf, width, height);
    const std::optional<Orientation> turn = orientationOf(buf);
    if (crop.isEmpty() || !turn)
        return out;
    if (pointer)
        out.pointer = turnedPixel(*pointer - crop.topLeft(), crop.size(), inverse(*turn));

    if (buffer->n_datas < 1)
        return out;
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)));
    if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0)
        return out;
    const spa_data& d = buffer->datas[0];
    if (d.data == nullptr || d.chunk == nullptr || d.chunk->size == 0 ||
        (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0)
        return out;
    const std::int64_t stride = d.chunk->stride > 0 ? d.chunk->stride : std::int64_t(width) * 4;
    const std::int64_t needed = stride * (height - 1) + std::int64_t(width) * 4;
    // A picture that does not fit its chunk, or a chunk that does not fit its memory, is not
    // read.
    if (stride < std::int64_t(width) * 4 || needed > std::int64_t(d.chunk->size) ||
        std::int64_t(d.chunk->offset) + d.chunk->size > std::int64_t(d.maxsize))
        return out;
    out.data = static_cast<const uchar*>(d.data) + d.chunk->offset + crop.y() * stride +
               std::int64_t(crop.x()) * 4;
    out.stride = int(stride);
    out.width = crop.width();
    out.height = crop.height();
    out.orientation = *turn;
    if (auto damage = damageOf(buf, crop)) {
        for (QRect& r : *damage)
            r = turnedRect(r, crop.size(), inverse(*turn));
        out.damage = std::move(damage);
    }
    return out;
}

} // namespace platform::portal
