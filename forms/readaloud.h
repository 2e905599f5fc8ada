#pragma once

#include "platform/textread.h"

#include <QObject>
#include <QPoint>

#include <optional>

class LargeTextView;

// "Vorlesen": reads the paragraph from the word under the pointer (or at the caret while it
// leads) to its end, through the speaker (platform::Speaker); the word being read is marked in
// the large text while it shows that text. "Vorlesen anhalten" stops; the rate steps up and
// down, also while reading (from the word being read).
class ReadAloud : public QObject {
    Q_OBJECT
public:
    ReadAloud(QObject* parent, LargeTextView* large);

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
    void failed(const QString& why);

    LargeTextView* m_large;
    std::optional<QPoint> m_asked;
    std::optional<platform::PointText> m_text; // being read
    int m_word = 0;                            // the word being read's start
    int m_rate = 0;
    bool m_failTold = false;
};
