/*
 * Cuts a text into words, puts each word into SSML behind a numbered mark, and reads such a mark's
 * name back into its numbers, so that a mark can be traced to a range of the text. It also reduces
 * locale names to language codes and holds the program's one Speaker, made at first use unless one
 * was installed.
 */
#include "speech.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>

#ifdef LUPE_WITH_SPEECHD
#include "speechd/speechdspeaker.h"
#endif

namespace platform {

Speaker::~Speaker() = default;

namespace {

#ifndef LUPE_WITH_SPEECHD
// A build without speech-dispatcher's library.
class NoSpeaker final : public Speaker {
public:
    bool available() const override { return false; }
    QString unavailableReason() const override {
        return QCoreApplication::translate(
            "Lupe", "Dieses Programm wurde ohne Sprachausgabe (speech-dispatcher) gebaut.");
    }
    void read(const QString&, int, const QString&) override {}
    void stop() override {}
    void setRate(int) override {}
    bool reading() const override { return false; }
};
#endif

std::unique_ptr<Speaker>& slot() {
    static std::unique_ptr<Speaker> s;
    return s;
}

} // namespace

std::vector<std::pair<int, int>> wordsFrom(const QString& text, int from) {
    std::vector<std::pair<int, int>> words;
    const int n = static_cast<int>(text.size());
    // An index of n or more gives no words, a negative one the whole text. In "ab cd", 4 steps
    // back to 3 and gives (3, 5).
    int i = std::clamp(from, 0, n);
    // Back to the start of the word at `from`.
    while (i > 0 && i < n && !text.at(i).isSpace() && !text.at(i - 1).isSpace())
        --i;
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        const int start = i;
        while (i < n && !text.at(i).isSpace())
            ++i;
        // Spaces at the end of the text leave start at n, which would add an empty range.
        if (i > start)
            words.emplace_back(start, i);
    }
    return words;
}

QByteArray markedSsml(const QString& text, const std::vector<std::pair<int, int>>& words,
                      int serial) {
    QString out = QStringLiteral("<speak>");
    for (std::size_t k = 0; k < words.size(); ++k) {
        const auto [start, end] = words[k];
        // k counts from the first word in `words`, not in the text, so a mark makes sense only
        // with the same list.
        out += QStringLiteral("<mark name=\"%1_%2\"/>").arg(serial).arg(k);
        out += text.mid(start, end - start).toHtmlEscaped();
        out += u' ';
    }
    out += QStringLiteral("</speak>");
    return out.toUtf8();
}

std::optional<std::pair<int, int>> markOf(const char* name) {
    if (name == nullptr)
        return std::nullopt;
    const QList<QByteArray> parts = QByteArray(name).split('_');
    bool ok1 = false, ok2 = false;
    if (parts.size() != 2)
        return std::nullopt;
    const int serial = parts[0].toInt(&ok1);
    const int word = parts[1].toInt(&ok2);
    // The word serves as an index, so "7_-1" gives nothing; its upper bound is the caller's to
    // check.
    if (!ok1 || !ok2 || word < 0)
        return std::nullopt;
    return std::make_pair(serial, word);
}

QString speechLanguage(const QString& name) {
    QString l = name.section(u'.', 0, 0).section(u'@', 0, 0);
    l = l.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    // "C" and "POSIX" already fail on their length.
    if (l.size() < 2 || l.size() > 3 || l == QLatin1String("c") ||
        !std::all_of(l.begin(), l.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
        return {};
    return l;
}

Speaker& speaker() {
    auto& s = slot();
    if (!s) {
#ifdef LUPE_WITH_SPEECHD
        s = std::make_unique<SpeechdSpeaker>();
#else
        s = std::make_unique<NoSpeaker>();
#endif
    }
    return *s;
}

// Destroys the speaker before it, so references from speaker() end here; after a null one, the
// next speaker() call makes the default.
void installSpeaker(std::unique_ptr<Speaker> speaker) {
    slot() = std::move(speaker);
}

} // namespace platform
