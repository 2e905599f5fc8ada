#pragma once

#include "screen.h"

#include <QImage>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// One entry of a logical palette, as laid out in memory (red, green, blue, flags).
struct PaletteEntry {
    std::uint8_t peRed, peGreen, peBlue, peFlags;
};
constexpr std::uint8_t PC_NOCOLLAPSE = 4;

// A logical palette: 16-bit version, 16-bit count, then the entries.
struct LogPalette {
    std::uint16_t palVersion;
    std::uint16_t palNumEntries;
    PaletteEntry palPalEntry[1];
};

// The size of a logical palette of 256 entries: 4 header bytes and 4 bytes an entry.
constexpr std::size_t kLogPalette256Size = 4 + 4 * 256;

// A palette; owned by whoever holds the pointer, deleted with it.
struct Palette {
    virtual ~Palette() = default;
    QVector<QRgb> colors;
};

// Palettes, memory and 8-bit pictures, as the grey conversion uses them.
class Graphics {
public:
    virtual ~Graphics() = default;
    // A palette from a logical palette, or nullptr on failure.
    virtual std::unique_ptr<Palette> createPalette(const LogPalette* lp) = 0;
    // A block of the general-purpose heap, or nullptr when there is none; heapFree gives it back.
    virtual void* heapAlloc(std::size_t size) = 0;
    virtual void heapFree(void* block) = 0;
    // The bitmap in 8 bits: each pixel the index of the nearest colour of the 256-colour
    // halftone palette. Raises Error when it cannot.
    virtual QImage reduceToHalftone(const QImage& bitmap) = 0;
    // A new 8-bit image with the palette's colours, each pixel mapped to the nearest of them; the
    // image takes the palette over. Raises Error when it cannot.
    virtual QImage setBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) = 0;
};

// The one implementation of Graphics the program uses, on any window system.
class StandardGraphics final : public Graphics {
public:
    std::unique_ptr<Palette> createPalette(const LogPalette* lp) override;
    void* heapAlloc(std::size_t size) override;
    void heapFree(void* block) override;
    QImage reduceToHalftone(const QImage& bitmap) override;
    QImage setBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) override;
};

} // namespace platform
