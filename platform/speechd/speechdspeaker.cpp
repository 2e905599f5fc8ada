#include "speechdspeaker.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaObject>

#include <atomic>
#include <mutex>

#include <libspeechd.h>

Q_LOGGING_CATEGORY(lcSpeech, "lupe.speech", QtWarningMsg)

namespace platform {

namespace {
// The speaker, as the worker and libspeechd's thread reach it: cut off under the lock when the
// speaker goes, so that a worker still held by the server afterwards tells nobody.
std::mutex g_speakerLock;
SpeechdSpeaker* g_speaker = nullptr;
std::atomic<speechd::SpeechWorker*> g_worker{nullptr};

template <class Tell> void tellSpeaker(Tell tell) {
    const std::lock_guard lock(g_speakerLock);
    if (g_speaker != nullptr)
        tell(*g_speaker);
}
} // namespace

namespace speechd {

// The part of the speaker on its own thread: the connection and what is said through it.
class SpeechWorker : public QObject {
    Q_OBJECT
public:
    SpeechWorker() = default;
    ~SpeechWorker() override {
        g_worker = nullptr;
        if (m_connection != nullptr)
            spd_close(m_connection); // ends libspeechd's own thread, and its calls here
    }

    void say(int serial, const QByteArray& ssml, const QString& language, int rate);
    void cancel();
    void ended(std::size_t message);

private:
    bool open();

    SPDConnection* m_connection = nullptr;
    QHash<std::size_t, int> m_messages; // the server's message ids: the utterances' numbers
};

namespace {

// libspeechd's thread: the server reached a mark, or the end of a message.
void onMark(std::size_t, std::size_t, SPDNotificationType, char* name) {
    if (const auto mark = markOf(name))
        tellSpeaker([&](SpeechdSpeaker& s) { s.postMark(mark->first, mark->second); });
}

void onEnd(std::size_t message, std::size_t, SPDNotificationType) {
    if (SpeechWorker* w = g_worker; w != nullptr)
        QMetaObject::invokeMethod(
            w, [w, message] { w->ended(message); }, Qt::QueuedConnection);
}

} // namespace

bool SpeechWorker::open() {
    if (m_connection != nullptr)
        return true;
    char* error = nullptr;
    // Starts the server where none runs; may wait for it, here on this thread.
    m_connection = spd_open2("lupe", "reading", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (m_connection == nullptr) {
        const QString why = error != nullptr ? QString::fromUtf8(error) : QString();
        std::free(error);
        tellSpeaker([&](SpeechdSpeaker& s) { s.postFailed(why); });
        return false;
    }
    std::free(error);
    m_connection->callback_im = onMark;
    m_connection->callback_end = onEnd;
    spd_set_notification_on(m_connection, SPD_INDEX_MARKS);
    spd_set_notification_on(m_connection, SPD_END);
    spd_set_data_mode(m_connection, SPD_DATA_SSML);
    return true;
}

void SpeechWorker::say(int serial, const QByteArray& ssml, const QString& language, int rate) {
    if (!open())
        return;
    tellSpeaker([](SpeechdSpeaker& s) { s.postAnswered(); });
    spd_cancel(m_connection);
    if (!language.isEmpty())
        spd_set_language(m_connection, language.toUtf8().constData());
    spd_set_voice_rate(m_connection, rate);
    const int id = spd_say(m_connection, SPD_TEXT, ssml.constData());
    if (id < 0) {
        qCInfo(lcSpeech) << "the speech server did not take the text";
        tellSpeaker([&](SpeechdSpeaker& s) { s.postEnd(serial); });
        return;
    }
    m_messages.clear(); // one utterance at a time
    m_messages.insert(static_cast<std::size_t>(id), serial);
    tellSpeaker([](SpeechdSpeaker& s) { s.postAnswered(); });
}

void SpeechWorker::cancel() {
    m_messages.clear();
    if (m_connection != nullptr)
        spd_cancel(m_connection);
}

void SpeechWorker::ended(std::size_t message) {
    const auto it = m_messages.constFind(message);
    if (it == m_messages.constEnd())
        return;
    tellSpeaker([serial = *it](SpeechdSpeaker& s) { s.postEnd(serial); });
    m_messages.erase(it);
}

} // namespace speechd

SpeechdSpeaker::SpeechdSpeaker()
    : m_thread(QStringLiteral("lupe-speech"), [this] {
          // Nothing more reaches this object from the server's threads.
          const std::lock_guard lock(g_speakerLock);
          g_speaker = nullptr;
          m_worker = nullptr;
      }) {
    m_worker = m_thread.run(new speechd::SpeechWorker);
    {
        const std::lock_guard lock(g_speakerLock);
        g_speaker = this;
    }
    g_worker = m_worker;
    // The server took the connection but does not answer: reading ends, and the user is told.
    m_answer.setSingleShot(true);
    m_answer.setInterval(kAnswerMs);
    connect(&m_answer, &QTimer::timeout, this, [this] {
        m_silent = true;
        m_reading = false;
        m_words.clear();
        qCInfo(lcSpeech) << "the speech server does not answer";
        emit failed(QCoreApplication::translate("Lupe", "sie antwortet nicht."));
    });
}

SpeechdSpeaker::~SpeechdSpeaker() {
    m_thread.stop();
}

void SpeechdSpeaker::read(const QString& text, int from, const QString& language) {
    if (m_worker == nullptr)
        return;
    m_words = wordsFrom(text, from);
    const int serial = ++m_serial;
    if (m_words.empty()) {
        stop();
        return;
    }
    QString lang = speechLanguage(language);
    if (lang.isEmpty())
        lang = speechLanguage(QLocale::system().name());
    const QByteArray ssml = markedSsml(text, m_words, serial);
    if (m_silent) { // told already; nothing more is queued behind the waiting call
        m_words.clear();
        return;
    }
    m_reading = true;
    if (!m_answer.isActive())
        m_answer.start();
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, serial, ssml, lang, rate = m_rate] { w->say(serial, ssml, lang, rate); },
        Qt::QueuedConnection);
}

void SpeechdSpeaker::stop() {
    ++m_serial; // what comes of the utterance on its way is no longer told
    m_reading = false;
    m_words.clear();
    if (m_worker != nullptr)
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker] { w->cancel(); }, Qt::QueuedConnection);
}

void SpeechdSpeaker::setRate(int rate) {
    m_rate = std::clamp(rate, kRateMin, kRateMax);
}

void SpeechdSpeaker::postAnswered() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_answer.stop();
            m_silent = false;
        },
        Qt::QueuedConnection);
}

void SpeechdSpeaker::postMark(int serial, int word) {
    QMetaObject::invokeMethod(
        this,
        [this, serial, word] {
            if (serial == m_serial && word >= 0 && word < static_cast<int>(m_words.size()))
                emit wordStarted(m_words[word].first, m_words[word].second);
        },
        Qt::QueuedConnection);
}

void SpeechdSpeaker::postEnd(int serial) {
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial != m_serial || !m_reading)
                return;
            m_reading = false;
            emit finished();
        },
        Qt::QueuedConnection);
}

void SpeechdSpeaker::postFailed(const QString& why) {
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            m_answer.stop();
            m_reading = false;
            emit failed(why);
        },
        Qt::QueuedConnection);
}

} // namespace platform

#include "speechdspeaker.moc"
