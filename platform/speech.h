#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// Reads texts aloud through the desktop's speech server, without waiting: the server is
// reached, and each text handed over, on a thread of its own; what it tells comes later on this
// thread.
class Speaker : public QObject {
    Q_OBJECT
public:
    // The rate's steps and bounds (speech-dispatcher's scale).
    static constexpr int kRateStep = 10;
    static constexpr int kRateMin = -100;
    static constexpr int kRateMax = 100;

    ~Speaker() override;
    virtual bool available() const = 0;
    // Why not, in the user's language, when available() is false.
    virtual QString unavailableReason() const = 0;
    // Reads `text` from the word at the UTF-16 index `from` to its end, in `language` ("de",
    // "en_GB"; empty: the desktop's). Whatever was being read stops.
    virtual void read(const QString& text, int from, const QString& language) = 0;
    virtual void stop() = 0;
    // The rate for what is read next, from kRateMin to kRateMax.
    virtual void setRate(int rate) = 0;
    virtual bool reading() const = 0;

signals:
    // The word being read now, as UTF-16 indexes into the text.
    void wordStarted(int start, int end);
    // The text has been read to its end (not stopped).
    void finished();
    // The speech server cannot be reached; why, in the user's language.
    void failed(const QString& why);
};

// The words of `text` from the one at the UTF-16 index `from` on (an index between words starts
// at the next one), as UTF-16 ranges.
std::vector<std::pair<int, int>> wordsFrom(const QString& text, int from);
// Those words as SSML, escaped, each after a mark named by the utterance's number and its own
// ("7_0", "7_1", ...).
QByteArray markedSsml(const QString& text, const std::vector<std::pair<int, int>>& words,
                      int serial);
// A mark's name read back: the utterance's number and the word's, or nothing.
std::optional<std::pair<int, int>> markOf(const char* name);
// A language as the speech server takes it: "de_DE", "de-DE.UTF-8" and "de" give "de"; nothing
// that names no language ("C", "POSIX", empty) gives an empty text.
QString speechLanguage(const QString& name);

// The speaker of this run: the one installed, else speech-dispatcher's where the program was
// built with it, else one that is never available.
Speaker& speaker();
void installSpeaker(std::unique_ptr<Speaker> speaker);

} // namespace platform
