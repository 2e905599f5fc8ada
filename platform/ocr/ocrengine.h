#pragma once

#include "recognizer.h"

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace platform::ocr {

// Reads the text in a picture of the screen with Tesseract: the recognizer of the text
// recognition module (and of the tests and the benchmark, which link it directly).
class Engine final : public Recognizer {
public:
    explicit Engine(Tuning tuning = {});
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool start(const QString& languages) override;
    bool started() const override { return m_started; }
    void stop() override;
    std::optional<PointText> textAt(const QImage& picture, QPoint point,
                                    const std::function<bool()>& cancelled = {}) override;

    // The longest a picture is read before the engine gives up on it.
    static constexpr int kDeadlineMs = 4000;

private:
    Tuning m_tuning;
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_started = false;
};

} // namespace platform::ocr
