#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace magnifier {

// The colours of the large text: ink on paper, and the marked word's background. Black on
// white; white on black where "Invertieren" is on; the mark in its grey where "Graustufen" is.
struct LargeTextColours {
    QColor ink = Qt::black;
    QColor paper = Qt::white;
    QColor mark{255, 214, 0};
};
LargeTextColours largeTextColours(bool invert, bool greys);

// What the view shows of a text: the text, the marked word (UTF-16 indexes into `text`, an
// empty range marks nothing), the letters' height (a line's, ascent and descent) in the view's
// device pixels.
struct LargeText {
    QString text;
    int markStart = 0;
    int markEnd = 0;
    int pixelSize = 16;
};

// The text set into lines as wide as the view: each line's part of the text and its place in
// the view (after the scroll that brings the marked word's line into the view's middle where
// the text is taller than the view).
struct LargeTextLine {
    int start = 0;
    int length = 0;
    QRect rect;
};
struct LargeTextLayout {
    std::vector<LargeTextLine> lines;
    int pixelSize = 0; // the font's pixel size: its lines at most as high as the view
    int scroll = 0;    // how far the text is moved up
    QRect mark;        // the marked word in the view, null where none
};

inline constexpr int kLargeTextMargin = 4;
inline constexpr int kMinPixelSize = 6;

// The text as shown: line breaks as line breaks, tabs and the placeholders of embedded objects
// as spaces, one UTF-16 unit for each (the indexes stay).
QString largeTextShown(const QString& text);
LargeTextLayout layoutLargeText(const LargeText& t, QSize view);
// The text drawn into a picture of `view` device pixels, in a sans-serif font.
QImage renderLargeText(const LargeText& t, QSize view, const LargeTextColours& colours);

} // namespace magnifier
