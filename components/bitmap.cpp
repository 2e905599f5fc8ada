/*
 * Allocates fresh white pixels on each size change, even to the same size, so earlier drawing is
 * lost.
 */
#include "bitmap.h"

#include "exception.h"
#include "platform/platform.h"

TBitmap::TBitmap() : m_format(platform::current().screenFormat()) {}

void TBitmap::resize(int w, int h) {
    if (w < 0 || h < 0)
        throw Exception("Ungültige Bildgröße");
    m_width = w;
    m_height = h;
    // Setting only the width of a new bitmap to 100 gives 100 × 0: no pixels yet, but the width is
    // kept.
    if (w == 0 || h == 0) {
        m_image = QImage();
        return;
    }
    QImage img(w, h, m_format);
    if (img.isNull())
        throw Exception("Nicht genügend Speicher für ein Bild von " + std::to_string(w) + " × " +
                        std::to_string(h) + " Pixeln");
    img.fill(Qt::white);
    m_image = std::move(img);
}
