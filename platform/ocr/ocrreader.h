#pragma once

#include "platform/textread.h"
#include "platform/workerthread.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace platform::ocr {

class ReadWorker;
struct Shared;

// The text at a point read from the screen's picture with Tesseract, for programs that tell
// none. The screen around the point is copied once on this thread; the picture is read on a
// thread of its own ("lupe-ocr"), which loads the text recognition module (Tesseract and its
// libraries) and the languages' data at the first question: nothing of them is in memory
// before. A
// newer question supersedes an older one: the older is dropped before it is read, or stopped
// while it is read. Where Tesseract has no data for the languages, the reader is off from then
// on (logged once in "lupe.ocr") and answers nothing; so it is where the module is missing or
// does not load.
class OcrTextReader final : public TextReader {
    Q_OBJECT
public:
    // `languages` as Tesseract names them ("deu+eng"); by default the desktop's first. The
    // module from `module` (an absolute path), by default from the program's own place.
    explicit OcrTextReader(const QString& languages = {}, const QString& module = {});
    ~OcrTextReader() override;

    bool available() override;
    void ask(QPoint point) override;
    void cancel() override;
    // What is read is the paragraph around the point in its picture: nothing follows it.
    void askNext(const PointText& text) override;
    // The words' places, from the reading.
    void askPlace(const PointText& text, int start, int end) override;

    // The part of the screen read around the point, in device pixels: a few lines of a
    // paragraph, as wide as a page's column.
    static constexpr QSize kRegion{960, 240};

private:
    void answer(int generation, QPoint point, const std::optional<PointText>& text);

    std::shared_ptr<Shared> m_shared;
    ReadWorker* m_worker = nullptr; // lives on m_thread
    WorkerThread m_thread;
    int m_generation = 0;
};

} // namespace platform::ocr
