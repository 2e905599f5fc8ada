#pragma once

#include "platform/textread.h"

#include <memory>
#include <optional>

namespace platform {

// The text at a point as the programs tell it, and where they tell none (no accessible there,
// no text, an empty one) as a second reader finds it (the text read from the screen's picture).
// The second is asked only then, once for each question; an answer for an older point is not
// told.
class FallbackTextReader final : public TextReader {
    Q_OBJECT
public:
    FallbackTextReader(std::unique_ptr<TextReader> first, std::unique_ptr<TextReader> second);
    ~FallbackTextReader() override;

    bool available() override;
    void ask(QPoint point) override;
    void cancel() override;
    // Asked of the reader whose text it is.
    void askNext(const PointText& text) override;
    void askPlace(const PointText& text, int start, int end) override;

private:
    TextReader& readerOf(const PointText& text);
    void firstAnswered(QPoint point, const std::optional<PointText>& text);
    void secondAnswered(QPoint point, const std::optional<PointText>& text);

    std::unique_ptr<TextReader> m_first;
    std::unique_ptr<TextReader> m_second;
    std::optional<QPoint> m_asked;
};

} // namespace platform
