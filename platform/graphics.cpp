/*
 * Makes palettes, heap blocks and 8-bit pictures without keeping any state of its own. Palettes
 * and blocks report failure as nullptr, whereas the picture methods turn a null result into an
 * Error.
 */
#include "graphics.h"

#include "halftone.h"

#include <cstddef>
#include <cstdlib>

namespace platform {

std::unique_ptr<Palette> StandardGraphics::createPalette(const LogPalette* lp) {
    if (lp == nullptr || lp->palNumEntries == 0 || lp->palNumEntries > 256)
        return nullptr;
    auto pal = std::make_unique<Palette>();
    pal->colors.reserve(lp->palNumEntries);
    // The entries follow the 4-byte header, as many as it says.
    const auto* entries = reinterpret_cast<const PaletteEntry*>(
        reinterpret_cast<const unsigned char*>(lp) + offsetof(LogPalette, palPalEntry));
    for (int i = 0; i < lp->palNumEntries; ++i) {
        const PaletteEntry& e = entries[i];
        pal->colors.push_back(qRgb(e.peRed, e.peGreen, e.peBlue));
    }
    return pal;
}

void* StandardGraphics::heapAlloc(std::size_t size) {
    return std::malloc(size);
}

void StandardGraphics::heapFree(void* block) {
    std::free(block);
}

QImage StandardGraphics::reduceToHalftone(const QImage& bitmap) {
    // The qualifier is needed: the plain name would find this method and call itself without end.
    QImage out = platform::reduceToHalftone(bitmap);
    // A null bitmap gives a null result and is no failure; only a picture lost on the way raises.
    if (out.isNull() && !bitmap.isNull())
        throw Error("Nicht genügend Speicher für ein Bild mit 256 Farben");
    return out;
}

QImage StandardGraphics::setBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) {
    if (!palette)
        throw Error("Ungültige Palette");
    // Refuses bitmaps not in Format_Indexed8 and palettes that are empty or exceed 256 colours;
    // the check below raises for these.
    QImage out = remapToPalette(bitmap, palette->colors);
    if (out.isNull() && !bitmap.isNull())
        throw Error("Die Palette kann nicht gesetzt werden");
    return out;
}

} // namespace platform
