#pragma once

#include "magnifier/largetext.h"
#include "platform/textread.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <optional>

// "Text groß": the text under the pointer (or at the caret while the caret leads) shown again
// as text in the view, once the pointer has rested there. One question to the programs for
// each rest (platform::TextReader), none while off; the view shows its picture where the point
// holds no text.
class LargeTextView : public QObject {
    Q_OBJECT
public:
    // How long the pointer (or the caret) rests before its text is asked for.
    static constexpr int kRestMs = 150;

    // `changed` is told when the view is to show another picture (a text came or went).
    LargeTextView(QObject* parent, std::function<void()> changed);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    // Once a tick while on: where the text is to be asked for (the pointer, or the caret's
    // middle while it leads). A point that moves asks anew once it rests.
    void follow(QPoint point);

    // The picture the view shows instead of its copy, or nothing (off, or no text at the point).
    // `z` is the zoom, `view` the view's size in device pixels.
    const QImage* picture(float z, QSize view, bool invert, bool greys);

    const std::optional<platform::PointText>& text() const { return m_text; }
    // Marks another word of the text (reading aloud), as UTF-16 indexes into text()->text.
    void markWord(int start, int end);
    // Shows another text in place of the one shown (reading aloud went on to it), for the same
    // point.
    void show(const platform::PointText& text);

private:
    void ask();
    void answered(QPoint point, const std::optional<platform::PointText>& text);

    std::function<void()> m_changed;
    bool m_on = false;
    QTimer m_rest;
    std::optional<QPoint> m_point; // where the text is to be asked for
    std::optional<QPoint> m_asked;
    std::optional<platform::PointText> m_text;

    struct Drawn {
        float z = 0;
        QSize view;
        bool invert = false;
        bool greys = false;
        int markStart = 0;
        int markEnd = 0;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> m_drawn;
    QImage m_picture;
};
