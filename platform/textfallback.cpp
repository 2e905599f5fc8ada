/*
 * Puts two text readers behind one interface. A question goes to the first available one, and a
 * missing or blank answer from the first sends the same point on to the second. The newest point
 * is kept until cancel() and checks both readers' answers, so a late one for another point is
 * dropped.
 */
#include "textfallback.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTextSource, "lupe.reading.source", QtWarningMsg)

namespace platform {

FallbackTextReader::FallbackTextReader(std::unique_ptr<TextReader> first,
                                       std::unique_ptr<TextReader> second)
    : m_first(std::move(first)), m_second(std::move(second)) {
    // Answers pass through handlers, since a blank one from the first must not reach the listener;
    // the other signals are forwarded as they come.
    connect(m_first.get(), &TextReader::answered, this, &FallbackTextReader::firstAnswered);
    connect(m_second.get(), &TextReader::answered, this, &FallbackTextReader::secondAnswered);
    for (TextReader* r : {m_first.get(), m_second.get()}) {
        connect(r, &TextReader::followed, this, &FallbackTextReader::tellNext);
        connect(r, &TextReader::placed, this, &FallbackTextReader::tellPlace);
    }
}

FallbackTextReader::~FallbackTextReader() = default;

bool FallbackTextReader::available() {
    return m_first->available() || m_second->available();
}

void FallbackTextReader::ask(QPoint point) {
    m_asked = point;
    // The second may not be asked this time, so its older question is ended here; the first's is
    // replaced by its own ask().
    m_second->cancel();
    if (m_first->available())
        m_first->ask(point);
    else if (m_second->available())
        m_second->ask(point);
}

void FallbackTextReader::cancel() {
    // With no point kept, both handlers drop whatever still arrives.
    m_asked.reset();
    m_first->cancel();
    m_second->cancel();
}

TextReader& FallbackTextReader::readerOf(const PointText& text) {
    // Only text read from the screen's picture knows its words' places.
    return text.words.empty() ? *m_first : *m_second;
}

void FallbackTextReader::askNext(const PointText& text) {
    readerOf(text).askNext(text);
}

void FallbackTextReader::askPlace(const PointText& text, int start, int end) {
    readerOf(text).askPlace(text, start, end);
}

void FallbackTextReader::firstAnswered(QPoint point, const std::optional<PointText>& text) {
    if (!m_asked || point != *m_asked)
        return;
    qCDebug(lcTextSource) << "the program's text at" << point << ":"
                          << (text ? text->text.size() : -1) << "characters";
    // Text of spaces or line breaks alone counts as none.
    if (text && !text->text.trimmed().isEmpty()) {
        tell(point, text);
        return;
    }
    // The point stays kept, so the second's answer still matches it.
    if (m_second->available())
        m_second->ask(point);
    else
        tell(point, std::nullopt);
}

void FallbackTextReader::secondAnswered(QPoint point, const std::optional<PointText>& text) {
    if (!m_asked || point != *m_asked)
        return;
    qCDebug(lcTextSource) << "the picture's text at" << point << ":"
                          << (text ? static_cast<int>(text->words.size()) : -1) << "words";
    tell(point, text);
}

} // namespace platform
