#pragma once

#include "platform/textread.h"
#include "platform/workerthread.h"

namespace platform {

namespace atspi {
class TextWorker;
}

// The text at a point, asked of the programs on the AT-SPI accessibility bus by a client on a
// thread of its own ("lupe-text"): the window at the point, the deepest accessible there
// (Component GetAccessibleAtPoint), the character there (Text GetOffsetAtPoint) and the
// paragraph, word, size and language around it. One chain of questions at a time; where a new
// point is asked meanwhile, only the newest is asked next. Reading on asks for the paragraph
// after one (the same text's next, else the next block of the program's document) and for where
// a word shows; of each kind, only the newest question's answer is told.
class AtspiTextReader final : public TextReader {
    Q_OBJECT
public:
    AtspiTextReader();
    ~AtspiTextReader() override;

    bool available() override { return m_worker != nullptr; }
    void ask(QPoint point) override;
    void cancel() override;
    void askNext(const PointText& text) override;
    void askPlace(const PointText& text, int start, int end) override;

    // Called on the worker's thread: the answer for the question numbered `generation`.
    void post(int generation, QPoint point, const std::optional<PointText>& text);
    void postNext(int generation, const std::optional<PointText>& next);
    void postPlace(int generation, QRect where);

private:
    atspi::TextWorker* m_worker = nullptr; // lives on m_thread
    WorkerThread m_thread;
    int m_generation = 0; // the newest question's number (this thread's)
    int m_nextGeneration = 0;
    int m_placeGeneration = 0;
};

} // namespace platform
