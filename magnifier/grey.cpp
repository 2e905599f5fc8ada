#include "grey.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace magnifier {

namespace {
// The header's 16-bit fields in the host's byte order: CreatePalette reads them through
// LogPalette.
void put16(unsigned char* at, std::uint16_t v) {
    std::memcpy(at, &v, sizeof v);
}
} // namespace

void writeGreyPalette(void* buffer) {
    auto* b = static_cast<unsigned char*>(buffer);
    put16(b + offsetof(platform::LogPalette, palVersion), 0x0300);
    put16(b + offsetof(platform::LogPalette, palNumEntries), 256);
    for (int i = 0; i < 256; ++i) {
        unsigned char* e = b + 4 + 4 * i;
        e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
        e[3] = platform::PC_NOCOLLAPSE;
    }
}

void makeGreys(platform::Platform& p, QImage& bitmap) {
    bitmap = p.ReduceToHalftone(bitmap); // a failure here ends the caller's work
    try {
        void* buffer = p.HeapAlloc(platform::kLogPalette256Size);
        if (buffer == nullptr)
            return;
        struct Free {
            platform::Platform& p;
            void* block;
            ~Free() { p.HeapFree(block); }
        } freeOnExit{p, buffer};
        writeGreyPalette(buffer);
        std::unique_ptr<platform::Palette> palette =
            p.CreatePalette(static_cast<const platform::LogPalette*>(buffer));
        if (palette)
            bitmap = p.SetBitmapPalette(bitmap, std::move(palette));
    } catch (...) {
        // The palette stage reports nothing: the bitmap keeps its 8-bit colours.
    }
}

} // namespace magnifier
