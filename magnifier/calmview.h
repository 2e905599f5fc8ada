#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace magnifier {

// What the view covers of the screen at one zoom: its size in screen (device) pixels, where the
// point it is taken around lies inside it, and how many of the view's own pixels show one
// screen pixel.
struct ViewFrame {
    QSize size;
    QPoint offset;
    double scale = 1.0;

    // The frame at zoom z for a view shown at `ratio` device pixels to one of its own.
    [[nodiscard]] static ViewFrame of(float z, qreal ratio);
    bool operator==(const ViewFrame&) const = default;
};

// A text caret as the view follows it, in screen (device) pixels.
struct CaretSpot {
    QPoint top;            // the caret's upper end
    int height = 0;        // the line's height
    QRect field;           // the text field it is in; null where not known
    bool newField = false; // the keyboard focus has just arrived in that field

    // Where the marker points: the caret's lower end, so that the marker covers nothing of the
    // line being typed.
    [[nodiscard]] QPoint foot() const { return top + QPoint(0, height); }
    bool operator==(const CaretSpot&) const = default;
};

// Where the view stands while the caret leads. Typing along a line keeps it still until the
// caret comes within an eighth of the view's width of its edge; then it moves once, so that the
// text just typed shows left of the caret (two fifths of the view) and room ahead. A new line,
// another field, a jump out of the view or another zoom place it at once: the caret at two fifths
// of the width, the line in the middle of the height, and the field's start in view where the
// caret is near it. The view never shows more than a small gap beyond either end of the field
// where the field is known.
class CalmView {
public:
    // The edge zone and the place a caret is put, in parts of the view's width.
    static constexpr double kEdge = 1.0 / 8.0;
    static constexpr double kLead = 2.0 / 5.0;

    // The screen rectangle the view shows for this caret: the one it showed for the last caret
    // where that still does.
    QRect place(const CaretSpot& caret, const ViewFrame& frame);

    // The next caret is placed afresh (the pointer took the lead meanwhile).
    void reset() { m_view.reset(); }

private:
    QRect placed(const CaretSpot& caret, const ViewFrame& frame, double at) const;
    bool keeps(const CaretSpot& caret, const ViewFrame& frame) const;

    std::optional<QRect> m_view;
    CaretSpot m_last;
    ViewFrame m_frame;
};

} // namespace magnifier
