#pragma once

#include <QImage>

// The library's bitmap: a picture's pixels with a width, a height and a pixel format. A new
// bitmap is in the screen's pixel format and white. Copies share the pixels (QImage's implicit
// sharing) until one of them is written.
class TBitmap {
public:
    TBitmap();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Setting a size keeps the format and makes the bitmap white; raises Exception when the
    // pixels cannot be had.
    void setWidth(int w) { resize(w, Height()); }
    void setHeight(int h) { resize(Width(), h); }

    // The drawing surface.
    QImage& Canvas() { return m_image; }
    const QImage& Image() const { return m_image; }
    bool Empty() const { return m_image.isNull(); }

private:
    void resize(int w, int h);

    QImage::Format m_format;
    int m_width = 0;
    int m_height = 0;
    QImage m_image;
};
