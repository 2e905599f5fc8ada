#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The text that another program shows at a point of the screen, as it tells it on the
// accessibility bus.
struct PointText {
    QPoint point;      // where it was asked for, in device pixels
    QString text;      // the paragraph around the point (its line where that is too long)
    int at = 0;        // the character at the point: its UTF-16 index in `text`
    int wordStart = 0; // the word there, as UTF-16 indexes in `text`
    int wordEnd = 0;
    int charHeight = 0; // the character's height on the screen, in device pixels
    QString language;   // as the program tells it ("de", "en_GB"), or empty
    // Where the text came from, as the reader knows it (asked again by askNext and askPlace),
    // and where `text` starts and the paragraph ends there, in characters (code points).
    QString source;
    int sourceStart = 0;
    int sourceEnd = 0;
    // Where known (text recognised in the screen's picture): each word's place on the screen,
    // in device pixels, with its UTF-16 indexes in `text`.
    struct WordBox {
        int start = 0;
        int end = 0;
        QRect rect;
    };
    std::vector<WordBox> words;
};

// Asks other programs for the text at a point, without waiting: one chain of questions at a
// time, for the newest point asked; the answer comes later on this thread.
class TextReader : public QObject {
    Q_OBJECT
public:
    ~TextReader() override;
    virtual bool available() = 0;
    // Asks for the text at `point` (device pixels); an answer to an older question that is
    // still on its way is no longer told.
    virtual void ask(QPoint point) = 0;
    // Forgets the question on its way.
    virtual void cancel() = 0;
    // Asks for the paragraph after `text`: the next one of the same text, else the text that
    // follows it in the program's document. Told by `followed`; an answer to an older question
    // is no longer told.
    virtual void askNext(const PointText& text) = 0;
    // Asks where the UTF-16 range [start, end) of `text.text` shows on the screen. Told by
    // `placed` where the program tells it; only the newest question's answer is told.
    virtual void askPlace(const PointText& text, int start, int end) = 0;

signals:
    // The text at the point asked, or nothing where no program shows text there.
    void answered(QPoint point, const std::optional<platform::PointText>& text);
    // The paragraph after the one asked (its word the first), or nothing where the text ends.
    void followed(const std::optional<platform::PointText>& next);
    // Where the range asked shows, in device pixels.
    void placed(QRect where);

protected:
    void tell(QPoint point, const std::optional<PointText>& text) { emit answered(point, text); }
    void tellNext(const std::optional<PointText>& next) { emit followed(next); }
    void tellPlace(QRect where) { emit placed(where); }
};

// The UTF-16 index of the character `characters` characters (code points) into `text`, as the
// accessibility bus counts them; clamped to the text.
int utf16Index(const QString& text, int characters);
// How many characters (code points) the first `utf16` UTF-16 units of `text` hold; clamped to
// the text.
int characterCount(const QString& text, int utf16);

// The reader of this run: the one installed, else the accessibility bus's where the program
// was built with it, else one that never finds text.
TextReader& textReader();
void installTextReader(std::unique_ptr<TextReader> reader);

} // namespace platform
