#pragma once

#include "platform/textread.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

class LargeTextView;

// "Vorlesen": reads from the word under the pointer (or at the caret while it leads) to the end
// of its paragraph and on, paragraph after paragraph, through the speaker (platform::Speaker),
// until stopped or the text ends. The word being read is marked in the large text while it
// shows that text; else, where the program tells where the word shows, `wordShown` is told
// (the view follows it). "Vorlesen anhalten" stops; the rate steps up and down, also while
// reading (from the word being read).
class ReadAloud : public QObject {
    Q_OBJECT
public:
    // `wordShown`: where the word being read shows on the screen (device pixels);
    // `started`: a new reading begins.
    ReadAloud(QObject* parent, LargeTextView* large, std::function<void(QRect)> wordShown = {},
              std::function<void()> started = {});

    bool available() const;
    QString unavailableReason() const;

    // Reads from `point` (device pixels); where the large text shows the text there, that one.
    void readAt(QPoint point);
    void stop();
    // One step faster (1) or slower (-1).
    void stepRate(int step);
    int rate() const { return m_rate; }

private:
    void answered(QPoint point, const std::optional<platform::PointText>& text);
    void readFrom(const platform::PointText& text, int from);
    void wordStarted(int start, int end);
    void finished();
    void followed(const std::optional<platform::PointText>& next);
    void placed(QRect where);
    void failed(const QString& why);
    void listen();

    LargeTextView* m_large;
    std::function<void(QRect)> m_wordShown;
    std::function<void()> m_started;
    std::optional<QPoint> m_asked;
    std::optional<platform::PointText> m_text; // being read
    int m_word = 0;                            // the word being read's start
    bool m_nextAsked = false;                  // the paragraph after m_text is asked for
    bool m_placeAsked = false;                 // where a word of m_text shows is asked for
    int m_rate = 0;
    bool m_failTold = false;
};
