#include "spabuffer.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>

#include <algorithm>
#include <cstdint>

namespace platform::portal {

namespace {

// The rectangles of the damage metadata that lie within a width x height picture; nothing when
// the buffer has no such metadata or names no rectangle within the picture (a producer sends no
// new picture where nothing changed, so all of it is taken as changed then).
std::optional<QVector<QRect>> damageOf(spa_buffer* buf, int width, int height) {
    const spa_meta* meta = spa_buffer_find_meta(buf, SPA_META_VideoDamage);
    if (meta == nullptr || meta->data == nullptr)
        return std::nullopt;
    const QRect picture(0, 0, width, height);
    QVector<QRect> rects;
    const spa_meta_region* r = nullptr;
    spa_meta_for_each(r, meta) {
        // The first region without an area ends the list.
        if (!spa_meta_region_is_valid(r))
            break;
        // Sizes are unsigned: anything beyond the picture is cut to it before it can overflow.
        const auto clamp = [](std::int64_t v, int limit) {
            return int(std::clamp<std::int64_t>(v, -1, std::int64_t(limit) + 1));
        };
        const std::int64_t x = r->region.position.x, y = r->region.position.y;
        const int left = clamp(x, width), top = clamp(y, height);
        const int right = clamp(x + std::int64_t(r->region.size.width), width);
        const int bottom = clamp(y + std::int64_t(r->region.size.height), height);
        const QRect piece = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & picture;
        if (!piece.isEmpty())
            rects.push_back(piece);
    }
    if (rects.isEmpty())
        return std::nullopt;
    return rects;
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
    if (cursor != nullptr && spa_meta_cursor_is_valid(cursor))
        out.pointer = QPoint(cursor->position.x, cursor->position.y);

    if (buffer->n_datas < 1 || width <= 0 || height <= 0)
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
    out.data = static_cast<const uchar*>(d.data) + d.chunk->offset;
    out.stride = int(stride);
    out.damage = damageOf(buf, width, height);
    return out;
}

} // namespace platform::portal
