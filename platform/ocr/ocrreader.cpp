/*
 * Answers what text lies at a point of the screen: ask() copies the surroundings on the reader's
 * thread, ReadWorker::read() recognises them on the worker's, and post() queues the result back to
 * answer(). Each question takes a new number, and cancel() uses one up. The worker compares its
 * number with the newest before, during and after a reading, and answer() does so once more, so an
 * outdated result is dropped wherever it is. The way back to the reader is used and cut under one
 * mutex.
 */
#include "ocrreader.h"

#include "ocrmodule.h"

#include "platform/platform.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcOcr, "lupe.ocr", QtWarningMsg)

namespace platform::ocr {

// What the reader and its worker both hold: the newest question's number (read while a
// picture is read, to stop for a newer one), whether the reading is off (no module, or Tesseract
// without data), and the way back to the reader, cut when it goes.
struct Shared {
    std::atomic<int> newest{0};
    std::atomic<bool> off{false};
    std::mutex back;
    OcrTextReader* reader = nullptr;                                          // under `back`
    std::function<void(int, QPoint, const std::optional<PointText>&)> answer; // under `back`
};

// The part of the reader on its own thread.
class ReadWorker : public QObject {
    Q_OBJECT
public:
    ReadWorker(std::shared_ptr<Shared> shared, QString languages, QString module)
        : m_shared(std::move(shared)), m_languages(std::move(languages)),
          m_module(std::move(module)) {}

    void read(int generation, const QImage& picture, QPoint origin, QPoint point);

    // Unasked this long, the languages' data goes; the next question loads it again.
    static constexpr int kIdleMs = 60000;

private:
    // Tested for inequality, not for a smaller number, so that the -1 set at the end outdates
    // every question too.
    bool stale(int generation) const { return m_shared->newest.load() != generation; }
    void post(int generation, QPoint point, const std::optional<PointText>& text);

    std::shared_ptr<Shared> m_shared;
    QString m_languages;
    QString m_module;
    std::unique_ptr<Recognizer> m_engine; // from the module, loaded at the first question
    // Set by the first attempt to load and start; only the idle timer clears it, and only after
    // stopping a started engine, so a failed attempt is not repeated.
    bool m_tried = false;
    QTimer* m_idle = nullptr; // made on the worker's thread
};

void ReadWorker::read(int generation, const QImage& picture, QPoint origin, QPoint point) {
    if (stale(generation))
        return; // a newer question waits behind this one
    // Made here because the constructor runs on the reader's thread, and a timer must be started
    // on the thread it lives in.
    if (m_idle == nullptr) {
        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        m_idle->setInterval(kIdleMs);
        connect(m_idle, &QTimer::timeout, this, [this] {
            if (!m_engine || !m_engine->started())
                return;
            m_engine->stop();
            m_tried = false;
            qCDebug(lcOcr) << "unasked for a while: the languages' data let go";
        });
    }
    m_idle->start();
    if (!m_tried) {
        m_tried = true;
        // After an idle stop the engine is still there with its module, so only start() is
        // repeated.
        if (!m_engine) {
            QElapsedTimer loading;
            loading.start();
            QString why;
            m_engine = loadRecognizer(m_module, Tuning(), &why);
            if (m_engine)
                qCDebug(lcOcr) << "text recognition module loaded in" << loading.elapsed() << "ms";
            else
                qCInfo(lcOcr).noquote() << "the text recognition module did not load:" << why
                                        << "- no text read from the screen";
        }
        if (m_engine && !m_engine->start(m_languages))
            qCInfo(lcOcr) << "Tesseract has no data for" << m_languages
                          << "(TESSDATA_PREFIX or its packages): no text read from the screen";
        // Nothing sets this back, so ask() refuses from now on; questions already queued still get
        // an empty answer below.
        if (!m_engine || !m_engine->started())
            m_shared->off = true;
    }
    if (!m_engine || !m_engine->started()) {
        post(generation, point, std::nullopt);
        return;
    }
    std::optional<PointText> text =
        m_engine->textAt(picture, point - origin, [this, generation] { return stale(generation); });
    // A reading that was stopped also comes back without text; it must not be posted as "no text
    // here".
    if (stale(generation))
        return;
    // The recognizer counts in the picture's pixels; the point and the words' places go back to
    // the screen's.
    if (text) {
        text->point = point;
        for (PointText::WordBox& w : text->words)
            w.rect.translate(origin);
    }
    post(generation, point, text);
}

void ReadWorker::post(int generation, QPoint point, const std::optional<PointText>& text) {
    // Held until the call is queued, so the reader cannot be cut off between the test and its use.
    const std::lock_guard lock(m_shared->back);
    if (m_shared->reader == nullptr)
        return;
    QMetaObject::invokeMethod(
        m_shared->reader,
        [answer = m_shared->answer, generation, point, text] { answer(generation, point, text); },
        Qt::QueuedConnection);
}

OcrTextReader::OcrTextReader(const QString& languages, const QString& module)
    : m_shared(std::make_shared<Shared>()), m_thread(QStringLiteral("lupe-ocr"), [this] {
          // A picture being read stops; its answer has nowhere to go.
          m_shared->newest = -1;
          const std::lock_guard lock(m_shared->back);
          m_shared->reader = nullptr;
          m_worker = nullptr;
      }) {
    // Set without the lock, since no worker exists yet to read them.
    m_shared->reader = this;
    m_shared->answer = [this](int generation, QPoint point, const std::optional<PointText>& t) {
        answer(generation, point, t);
    };
    m_worker = m_thread.run(
        new ReadWorker(m_shared, languages.isEmpty() ? languagesFor(QLocale::system()) : languages,
                       module.isEmpty() ? modulePath() : module));
}

OcrTextReader::~OcrTextReader() {
    m_thread.stop();
}

bool OcrTextReader::available() {
    return m_worker != nullptr && !m_shared->off;
}

void OcrTextReader::ask(QPoint point) {
    if (!available())
        return;
    const int generation = ++m_generation;
    // Told before the screen is copied, so an older reading can already stop meanwhile.
    m_shared->newest = generation;
    // One copy of the screen around the point, kept on the monitor that shows it.
    Screen& screen = current().screen();
    const std::optional<ScreenLayout> layout = screen.layout();
    QRect region;
    if (layout) {
        for (const QRect& m : layout->monitors) {
            if (!m.contains(point))
                continue;
            region = QRect(QPoint(), kRegion);
            region.moveCenter(point);
            // QRect's right() is the last pixel inside, hence the + 1. On a 1920 x 1080 monitor at
            // (0, 0), the point (1900, 500) puts the left at 1421, pulled back to 1919 + 1 - 960 =
            // 960; the top stays at 381, so the point is (940, 119) in the picture.
            region.moveLeft(
                std::max(m.left(), std::min(region.left(), m.right() + 1 - kRegion.width())));
            region.moveTop(
                std::max(m.top(), std::min(region.top(), m.bottom() + 1 - kRegion.height())));
            // On a monitor smaller than the region, the left or top edge wins above and the
            // overhang is cut here.
            region &= m;
            break;
        }
    }
    QImage picture;
    if (!region.isEmpty()) {
        picture = QImage(region.size(), screen.format());
        if (!screen.copy(picture, QPoint(), region, *layout, RasterOp::SRCCOPY))
            picture = QImage();
    }
    // No monitor at the point, or a failed copy: the empty answer is queued, so it never arrives
    // inside ask().
    if (picture.isNull()) {
        QMetaObject::invokeMethod(
            this, [this, generation, point] { answer(generation, point, std::nullopt); },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, generation, picture, origin = region.topLeft(), point] {
            w->read(generation, picture, origin, point);
        },
        Qt::QueuedConnection);
}

void OcrTextReader::cancel() {
    // No question carries this number, so a running reading stops and an answer already queued is
    // dropped.
    m_shared->newest = ++m_generation;
}

void OcrTextReader::askNext(const PointText&) {
    QMetaObject::invokeMethod(
        this, [this] { tellNext(std::nullopt); }, Qt::QueuedConnection);
}

void OcrTextReader::askPlace(const PointText& text, int start, int end) {
    QRect where;
    // Both ranges exclude their end: for 3 to 7, a word at 0 to 3 is left out and one at 5 to 9
    // counts. The result is one rectangle around all the words met; with none, nothing is told.
    for (const PointText::WordBox& w : text.words)
        if (w.start < end && start < w.end)
            where |= w.rect;
    if (!where.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, where] { tellPlace(where); }, Qt::QueuedConnection);
}

void OcrTextReader::answer(int generation, QPoint point, const std::optional<PointText>& text) {
    // The number may have moved on while this answer waited in the queue.
    if (generation == m_generation)
        tell(point, text);
}

} // namespace platform::ocr

#include "ocrreader.moc"
