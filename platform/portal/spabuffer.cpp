#include "spabuffer.h"

#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>

#include <cstdint>

namespace platform::portal {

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
    return out;
}

} // namespace platform::portal
