/*
 * Backs a block with an anonymous memory file, maps it and attaches it to the X server as a
 * segment. A non-null m_addr marks ownership: the constructor fills the members only after every
 * step has succeeded, and moves leave their source empty. The destructor and move assignment both
 * clean up through release(), which does nothing on an empty block.
 */
#include "sharedmemory.h"

#include "connection.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace platform::x11 {

SharedBlock::SharedBlock(Connection& x, std::size_t size, const char* name, const char** why) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        *why = "memfd_create failed";
        return;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        *why = "ftruncate failed";
        return;
    }
    void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
        close(fd);
        *why = "mmap failed";
        return;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(x.get());
    // xcb closes the descriptor once it is sent; the server keeps its own.
    xcb_generic_error_t* err =
        xcb_request_check(x.get(), xcb_shm_attach_fd_checked(x.get(), seg, fd, 0));
    // Counted on refusal too, since the check has waited for the server either way.
    ++x.replies;
    if (err != nullptr) {
        // The descriptor already went to xcb, so unlike the earlier failures this one must not
        // close it.
        std::free(err);
        munmap(addr, size);
        *why = "the server refused the attach";
        return;
    }
    m_x = &x;
    m_addr = static_cast<unsigned char*>(addr);
    m_size = size;
    m_seg = seg;
}

SharedBlock::~SharedBlock() {
    release();
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : m_x(std::exchange(other.m_x, nullptr)), m_addr(std::exchange(other.m_addr, nullptr)),
      m_size(std::exchange(other.m_size, 0)), m_seg(std::exchange(other.m_seg, 0)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
    // On self-assignment, release() would unmap the very block being kept.
    if (this != &other) {
        release();
        m_x = std::exchange(other.m_x, nullptr);
        m_addr = std::exchange(other.m_addr, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_seg = std::exchange(other.m_seg, 0);
    }
    return *this;
}

void SharedBlock::release() {
    if (m_addr == nullptr)
        return;
    // A broken connection takes no detach, but the local mapping must still go.
    if (m_x->ok())
        xcb_shm_detach(m_x->get(), m_seg);
    munmap(m_addr, m_size);
    m_addr = nullptr;
    m_size = 0;
    m_seg = 0;
}

} // namespace platform::x11
