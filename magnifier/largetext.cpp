/*
 * Sets a text into lines as wide as the view and paints it with one marked range behind the
 * letters. Measuring and painting both go through lay(), so the rectangles handed out match the
 * picture for the same text and view size. Colours are worked out separately and passed in, and
 * nothing is kept between calls.
 */
#include "largetext.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace magnifier {

namespace {

QFont largeFont(int pixelSize) {
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Noto Sans"), QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    f.setPixelSize(pixelSize);
    return f;
}

// Sets the text into `layout`; what it gives, in the view's coordinates.
LargeTextLayout lay(const LargeText& t, QSize view, QTextLayout& layout);

} // namespace

LargeTextColours largeTextColours(bool invert, bool greys) {
    LargeTextColours c;
    if (invert) {
        c.ink = Qt::white;
        c.paper = Qt::black;
        c.mark = QColor(0, 41, 255); // the mark's inverse
    }
    if (greys) {
        // Taken after the inversion, so the grey is that of the colour in use: the default mark
        // becomes 194 under black ink, the inverse 60 under white.
        const int g = qGray(c.mark.rgb());
        c.mark = QColor(g, g, g);
    }
    return c;
}

QString largeTextShown(const QString& text) {
    QString s = text;
    // QTextLayout breaks lines at LineSeparator, not at a newline. Replacing unit for unit keeps
    // mark indexes valid: "a\r\nb" stays four units, with a space before the break.
    for (QChar& c : s) {
        if (c == u'\n' || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
        else if (c == u'\t' || c == u'\r' || c == QChar(0xfffc) || c == QChar(0xa0))
            c = u' ';
    }
    return s;
}

namespace {

LargeTextLayout lay(const LargeText& t, QSize view, QTextLayout& layout) {
    LargeTextLayout out;
    const int width = std::max(1, view.width() - 2 * kLargeTextMargin);
    const int height = std::max(1, view.height() - 2 * kLargeTextMargin);
    // The font's size for letters (ascent and descent) of the height asked, as high as the
    // view at most.
    const int wanted = std::clamp(t.pixelSize, kMinPixelSize, std::max(kMinPixelSize, height));
    // Line height per pixel of font size, measured at 100 to keep rounding small. At a ratio of
    // 1.25, a wanted height of 50 gives a font of 40.
    const qreal perPixel = QFontMetricsF(largeFont(100)).height() / 100.0;
    out.pixelSize = std::max(kMinPixelSize, static_cast<int>(wanted / perPixel));
    const QString shown = largeTextShown(t.text);
    layout.setText(shown);
    layout.setFont(largeFont(out.pixelSize));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it must be set before the height is
        // read and the next line is created.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        out.lines.push_back(
            {line.textStart(), line.textLength(), line.naturalTextRect().toAlignedRect()});
    }
    layout.endLayout();
    const int total = static_cast<int>(y);
    const int markStart = std::clamp(t.markStart, 0, static_cast<int>(shown.size()));
    // Clamped from markStart up, so a reversed range becomes empty and marks nothing.
    const int markEnd = std::clamp(t.markEnd, markStart, static_cast<int>(shown.size()));
    QRect mark;
    for (int i = 0; i < layout.lineCount() && markEnd > markStart; ++i) {
        const QTextLine line = layout.lineAt(i);
        const int from = std::max(markStart, line.textStart());
        const int to = std::min(markEnd, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        // In right-to-left text x falls as the index grows, hence the min and max below. A range
        // wrapped over several lines gets one rectangle around all its parts.
        const qreal x0 = line.cursorToX(from);
        const qreal x1 = line.cursorToX(to);
        const QRect part = QRectF(QPointF(std::min(x0, x1), line.y()),
                                  QPointF(std::max(x0, x1), line.y() + line.height()))
                               .toAlignedRect();
        mark = mark.isNull() ? part : mark.united(part);
    }
    // The marked word's line in the middle where the text is taller than the view.
    if (total > height && !mark.isNull())
        out.scroll = std::clamp(mark.center().y() - height / 2, 0, total - height);
    // Lines and mark move together. With height 152, total 400 and the mark's centre at 300, the
    // scroll is 224; a centre at 390 stops at 248, the text's end.
    const QPoint offset(kLargeTextMargin, kLargeTextMargin - out.scroll);
    for (LargeTextLine& l : out.lines)
        l.rect.translate(offset);
    if (!mark.isNull())
        out.mark = mark.translated(offset);
    return out;
}

} // namespace

LargeTextLayout layoutLargeText(const LargeText& t, QSize view) {
    QTextLayout layout;
    return lay(t, view, layout);
}

QImage renderLargeText(const LargeText& t, QSize view, const LargeTextColours& colours) {
    QImage picture(view.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    picture.fill(colours.paper);
    QTextLayout layout;
    // Must come before the drawing: it fills `layout`, whose own lines stay unscrolled, so draw()
    // below needs the margin and scroll again.
    const LargeTextLayout laid = lay(t, view, layout);
    QPainter p(&picture);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!laid.mark.isNull())
        p.fillRect(laid.mark, colours.mark);
    p.setPen(colours.ink);
    layout.draw(&p, QPointF(kLargeTextMargin, kLargeTextMargin - laid.scroll));
    return picture;
}

} // namespace magnifier
