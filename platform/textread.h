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

signals:
    // The text at the point asked, or nothing where no program shows text there.
    void answered(QPoint point, const std::optional<platform::PointText>& text);

protected:
    void tell(QPoint point, const std::optional<PointText>& text) { emit answered(point, text); }
};

// The UTF-16 index of the character `characters` characters (code points) into `text`, as the
// accessibility bus counts them; clamped to the text.
int utf16Index(const QString& text, int characters);

// The reader of this run: the one installed, else the accessibility bus's where the program
// was built with it, else one that never finds text.
TextReader& textReader();
void installTextReader(std::unique_ptr<TextReader> reader);

} // namespace platform
