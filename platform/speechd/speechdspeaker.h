#pragma once

#include "platform/speech.h"
#include "platform/workerthread.h"

#include <QTimer>

#include <utility>
#include <vector>

namespace platform {

namespace speechd {
class SpeechWorker;
}

// Reading aloud through speech-dispatcher (libspeechd), which starts the server where it does
// not run, with the voice it is set to (espeak-ng on Debian). The connection, which may wait
// for the server, and every message to it go on a thread of its own ("lupe-speech"); the words
// are marked in the text (SSML marks) and the server tells each as it reaches it.
class SpeechdSpeaker final : public Speaker {
    Q_OBJECT
public:
    SpeechdSpeaker();
    ~SpeechdSpeaker() override;

    bool available() const override { return m_worker != nullptr; }
    QString unavailableReason() const override { return {}; }
    void read(const QString& text, int from, const QString& language) override;
    void stop() override;
    void setRate(int rate) override;
    bool reading() const override { return m_reading; }

    // Called on other threads: the server has reached a mark of the utterance numbered
    // `serial`, or its end; or the server cannot be reached.
    void postAnswered(); // a call to the server has come back
    void postMark(int serial, int word);
    void postEnd(int serial);
    void postFailed(const QString& why);

    // How long a call to the server may take before reading is given up as unanswered.
    static constexpr int kAnswerMs = 15000;

private:
    speechd::SpeechWorker* m_worker = nullptr; // lives on m_thread
    WorkerThread m_thread;
    int m_serial = 0; // the newest utterance's
    bool m_reading = false;
    int m_rate = 0;
    std::vector<std::pair<int, int>> m_words; // of the newest utterance
    QTimer m_answer;                          // runs while a call to the server has not come back
    bool m_silent = false;                    // the server did not answer in time
};

} // namespace platform
