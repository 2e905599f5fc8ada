#include "textfallback.h"

namespace platform {

FallbackTextReader::FallbackTextReader(std::unique_ptr<TextReader> first,
                                       std::unique_ptr<TextReader> second)
    : m_first(std::move(first)), m_second(std::move(second)) {
    connect(m_first.get(), &TextReader::answered, this, &FallbackTextReader::firstAnswered);
    connect(m_second.get(), &TextReader::answered, this, &FallbackTextReader::secondAnswered);
}

FallbackTextReader::~FallbackTextReader() = default;

bool FallbackTextReader::available() {
    return m_first->available() || m_second->available();
}

void FallbackTextReader::ask(QPoint point) {
    m_asked = point;
    m_second->cancel();
    if (m_first->available())
        m_first->ask(point);
    else if (m_second->available())
        m_second->ask(point);
}

void FallbackTextReader::cancel() {
    m_asked.reset();
    m_first->cancel();
    m_second->cancel();
}

void FallbackTextReader::firstAnswered(QPoint point, const std::optional<PointText>& text) {
    if (!m_asked || point != *m_asked)
        return;
    if (text && !text->text.trimmed().isEmpty()) {
        tell(point, text);
        return;
    }
    if (m_second->available())
        m_second->ask(point);
    else
        tell(point, std::nullopt);
}

void FallbackTextReader::secondAnswered(QPoint point, const std::optional<PointText>& text) {
    if (!m_asked || point != *m_asked)
        return;
    tell(point, text);
}

} // namespace platform
