#pragma once

#include <xcb/shm.h>

#include <cstddef>

namespace platform::x11 {

class Connection;

// A block of memory shared with the server by descriptor (MIT-SHM 1.2): mapped here and
// attached there as a segment, so the server can only ever write into memory we mapped. Empty
// when it cannot be had. Detached and unmapped when it goes.
class SharedBlock {
public:
    SharedBlock() = default;
    // `name` names the memory for the tools that list it; `why` says what failed, if anything.
    // One round trip.
    SharedBlock(Connection& x, std::size_t size, const char* name, const char** why);
    ~SharedBlock();
    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(SharedBlock&& other) noexcept;

    explicit operator bool() const { return m_addr != nullptr; }
    unsigned char* data() const { return m_addr; }
    std::size_t size() const { return m_size; }
    xcb_shm_seg_t segment() const { return m_seg; }

private:
    void release();

    Connection* m_x = nullptr;
    unsigned char* m_addr = nullptr;
    std::size_t m_size = 0;
    xcb_shm_seg_t m_seg = 0;
};

} // namespace platform::x11
