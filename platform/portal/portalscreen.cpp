#include "portalscreen.h"

#include "pipewirecapture.h"
#include "portalsession.h"
#include "screencasttoken.h"
#include "screenframes.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcWayland, "lupe.wayland", QtWarningMsg)

namespace platform {

using portal::PipeWireCapture;
using portal::PortalSession;
using portal::ScreenFrames;

namespace {

// What the user is told, once each.
const char* const kRefused =
    QT_TRANSLATE_NOOP("Lupe", "Die Freigabe des Bildschirms wurde nicht erlaubt. Die Lupe zeigt "
                              "deshalb nur die Fenster von X11-Programmen");
const char* const kNoPortal =
    QT_TRANSLATE_NOOP("Lupe", "Der Bildschirm kann nicht gelesen werden: Der Desktop bietet keine "
                              "Bildschirmfreigabe an (xdg-desktop-portal mit PipeWire). Die Lupe "
                              "zeigt deshalb nur die Fenster von X11-Programmen");
const char* const kNoPipeWire =
    QT_TRANSLATE_NOOP("Lupe", "Der Bildschirm kann nicht gelesen werden: PipeWire ist nicht "
                              "erreichbar. Die Lupe zeigt deshalb nur die Fenster von "
                              "X11-Programmen");
const char* const kNoPointer =
    QT_TRANSLATE_NOOP("Lupe", "Dieser Desktop teilt Programmen nicht mit, wo der Mauszeiger "
                              "steht. Die Ansicht folgt dem Mauszeiger deshalb nur über den "
                              "Fenstern von X11-Programmen; über anderen Fenstern bleibt sie "
                              "stehen");
const char* const kEnded =
    QT_TRANSLATE_NOOP("Lupe", "Die Freigabe des Bildschirms wurde beendet. Die Lupe zeigt das "
                              "letzte Bild und versucht gleich, die Freigabe wieder zu bekommen");

// The wait before a new session after the streams ended; doubled after each session that
// delivered no picture, up to the longest.
constexpr int kRestartFirstMs = 3000;
constexpr int kRestartLongestMs = 60000;
// How long a stream may pause before it counts as ended.
constexpr int kPauseIsEndMs = 1000;
// How long the monitors' layout must hold still before the streams are asked for anew.
constexpr int kLayoutSettleMs = 500;

// The pictures a second a stream may send while the view follows each motion: the fastest
// monitor's rate (the desktop sends no more than its own).
int followingFramesPerSecond() {
    qreal hz = 0;
    for (const QScreen* s : QGuiApplication::screens())
        hz = std::max(hz, s->refreshRate());
    return hz > 1.0 ? std::clamp(int(std::lround(hz)), 30, 240) : 60;
}

} // namespace

class PortalScreen::Controller : public QObject {
public:
    enum class State { Starting, Sharing, Ended, Failed };

    explicit Controller(QObject* parent) : QObject(parent), m_session(this), m_capture(m_frames) {
        m_restart.setSingleShot(true);
        connect(&m_restart, &QTimer::timeout, this, [this] { startSession(); });
        watchLayout();
        connect(&m_session, &PortalSession::started, this, &Controller::onStarted);
        connect(&m_session, &PortalSession::failed, this, &Controller::onFailed);
        connect(&m_session, &PortalSession::closed, this, &Controller::onEnded);
        connect(&m_capture, &PipeWireCapture::ended, this, &Controller::onEnded);
        // A pause that lasts means the producer has gone.
        connect(&m_capture, &PipeWireCapture::paused, this, [this] {
            QTimer::singleShot(kPauseIsEndMs, this, [this] {
                if (m_capture.anyPaused())
                    onEnded();
            });
        });
        connect(&m_capture, &PipeWireCapture::noPointerMetadata, this, [this] {
            m_pointerMetadata = false;
            tell(kNoPointer);
        });
        // Each new pointer position is told to the one who follows the motion, once until it
        // has heard of it.
        m_frames.setOnPointer([this] {
            if (m_following && !m_motionPosted.exchange(true))
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_motionPosted = false;
                        if (m_moved)
                            m_moved();
                    },
                    Qt::QueuedConnection);
        });
        // Any picture or pointer position ends a rest; told to the GUI thread once.
        m_frames.setOnOffer([this] {
            if (m_watching.exchange(false))
                QMetaObject::invokeMethod(
                    this, [this] { endRest(); }, Qt::QueuedConnection);
        });
        startSession();
    }

    // Rests the caller until the streams offer something new after `seen` offers, or there is
    // something to tell; false while the screen does not come from the streams alone.
    bool watch(std::uint64_t seen, std::function<void()> wake) {
        endWatch();
        if (m_state != State::Sharing || !m_pointerMetadata)
            return false;
        m_wake = std::move(wake);
        m_watching = true;
        if (m_frames.offers() != seen && m_watching.exchange(false))
            QMetaObject::invokeMethod(
                this, [this] { endRest(); }, Qt::QueuedConnection);
        return true;
    }

    void endWatch() {
        m_watching = false;
        m_wake = nullptr;
    }

    ~Controller() override {
        m_capture.stop();
        m_session.close();
    }

    State state() const { return m_state; }
    ScreenFrames& frames() { return m_frames; }
    bool pointerFromStreams() const { return m_pointerMetadata; }

    // `moved` hears of each new pointer position the streams report (empty: nobody); the
    // streams send pictures and reports at the display's rate meanwhile, else at the tick's.
    void followMotion(std::function<void()> moved) {
        m_moved = std::move(moved);
        m_following = bool(m_moved);
        m_capture.setFramesPerSecond(m_following ? followingFramesPerSecond() : 0);
    }

    // From now on each text is given to `notice` as it comes; those that came before go now.
    void setNotice(Notice notice) {
        m_notice = std::move(notice);
        if (!m_notice)
            return;
        for (const QString& text : std::exchange(m_messages, {}))
            deliver(text);
    }

private:
    void endRest() {
        m_watching = false;
        if (std::function<void()> wake = std::exchange(m_wake, nullptr))
            wake();
    }

    void tell(const char* message) {
        const QString text = QCoreApplication::translate("Lupe", message);
        if (m_told.contains(text))
            return;
        m_told.append(text);
        qCInfo(lcWayland) << "to tell:" << text;
        if (m_notice)
            deliver(text);
        else
            m_messages.append(text);
        endRest(); // what the screen shows may have changed with it
    }

    // From the event loop, never from within the caller's own work.
    void deliver(const QString& text) {
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (m_notice)
                    m_notice(text);
            },
            Qt::QueuedConnection);
    }

    // The monitors as the program's X server places them.
    static QVector<QRect> layout() {
        QVector<QRect> out;
        for (const QScreen* s : QGuiApplication::screens())
            out.push_back(s->geometry());
        return out;
    }

    // A monitor added, removed or moved while the sharing runs: the desktop may keep the
    // streams going, but their places are those of the old layout, so a new session is asked
    // for (quietly: the view keeps its picture meanwhile). Streams that the change ends come
    // back through onEnded.
    void watchLayout() {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (app == nullptr)
            return;
        m_layoutSettle.setSingleShot(true);
        m_layoutSettle.setInterval(kLayoutSettleMs);
        connect(&m_layoutSettle, &QTimer::timeout, this, [this] {
            if (m_state != State::Sharing && m_state != State::Starting)
                return;
            if (layout() == m_layout)
                return;
            qCInfo(lcWayland) << "the monitors changed:" << layout() << "; new session";
            m_everShared = m_everShared || m_frames.hasPicture();
            m_capture.stop();
            m_session.close();
            startSession();
        });
        const auto changed = [this] { m_layoutSettle.start(); };
        const auto follow = [this, changed](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, changed);
        };
        for (QScreen* screen : QGuiApplication::screens())
            follow(screen);
        connect(app, &QGuiApplication::screenAdded, this, [follow, changed](QScreen* screen) {
            follow(screen);
            changed();
        });
        connect(app, &QGuiApplication::screenRemoved, this, changed);
    }

    void startSession() {
        m_state = State::Starting;
        m_layout = layout();
        QString problem;
        std::optional<QString> token = portal::readToken(portal::tokenPath(), &problem);
        if (!problem.isEmpty())
            tellTokenOnce(problem);
        else if (!token)
            qCInfo(lcWayland) << "no screen-sharing token kept; the desktop will ask";
        m_session.start(token);
    }

    // A token file that cannot be used is told once; the program goes on without a kept
    // permission (the desktop asks again).
    void tellTokenOnce(const QString& problem) {
        if (std::exchange(m_toldToken, true))
            return;
        qCInfo(lcWayland).noquote()
            << QStringLiteral("the screen-sharing token file %1 %2; going on without a kept "
                              "permission")
                   .arg(portal::tokenPath(), problem);
    }

    void onStarted(int fd, const QVector<PortalSession::Stream>& streams, const QString& token,
                   bool pointerMetadata) {
        QString problem;
        if (!token.isEmpty() && !portal::writeToken(portal::tokenPath(), token, &problem))
            tellTokenOnce(problem);
        QVector<QRect> places;
        QVector<quint32> nodes;
        for (const auto& s : streams) {
            places.push_back(s.logical);
            nodes.push_back(s.node);
            qCInfo(lcWayland) << "stream" << s.node << s.logical;
        }
        m_capture.stop();
        m_frames.setStreams(places);
        m_pointerMetadata = pointerMetadata;
        if (!pointerMetadata)
            tell(kNoPointer);
        if (!m_capture.start(fd, nodes)) {
            m_state = State::Failed;
            m_session.close();
            tell(kNoPipeWire);
            return;
        }
        m_state = State::Sharing;
    }

    void onFailed(PortalSession::Failure failure, const QString&) {
        m_capture.stop();
        m_state = State::Failed;
        switch (failure) {
        case PortalSession::Failure::Refused:
            tell(kRefused);
            break;
        case PortalSession::Failure::NoPortal:
        case PortalSession::Failure::Other:
            // A session that failed after an earlier one ran is retried later (the portal or
            // PipeWire may be on their way back); a first one that fails is told.
            if (m_everShared) {
                scheduleRestart(false);
                return;
            }
            tell(kNoPortal);
            break;
        }
    }

    void onEnded() {
        qCInfo(lcWayland) << "the screen sharing ended";
        if (m_state != State::Sharing)
            return;
        const bool hadPicture = m_frames.hasPicture();
        m_everShared = m_everShared || hadPicture;
        // The view keeps the last picture; the streams go.
        m_capture.stop();
        m_session.close();
        m_state = State::Ended;
        tell(kEnded);
        scheduleRestart(hadPicture);
    }

    void scheduleRestart(bool hadPicture) {
        m_state = State::Ended;
        m_restartMs = hadPicture ? kRestartFirstMs : std::min(m_restartMs * 2, kRestartLongestMs);
        qCInfo(lcWayland) << "new screen-sharing session in" << m_restartMs << "ms";
        m_restart.start(m_restartMs);
    }

    ScreenFrames m_frames;
    PortalSession m_session;
    PipeWireCapture m_capture;
    QTimer m_restart;
    QTimer m_layoutSettle;
    QVector<QRect> m_layout; // as the session was asked for
    State m_state = State::Starting;
    bool m_pointerMetadata = true;
    bool m_everShared = false;
    bool m_toldToken = false;
    int m_restartMs = kRestartFirstMs;
    QStringList m_messages; // told before anyone listened
    QStringList m_told;
    Notice m_notice;
    std::atomic<bool> m_watching{false};
    std::function<void()> m_wake;
    std::atomic<bool> m_following{false};
    std::atomic<bool> m_motionPosted{false};
    std::function<void()> m_moved;
};

PortalScreen::PortalScreen(std::shared_ptr<Screen> x11)
    : m_x11(std::move(x11)), m_ctl(new Controller(QCoreApplication::instance())) {}

PortalScreen::~PortalScreen() {
    delete m_ctl.data();
}

bool PortalScreen::waylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

QImage::Format PortalScreen::format() const {
    return m_x11->format();
}

bool PortalScreen::sharing() const {
    return m_ctl && m_ctl->state() != Controller::State::Failed;
}

std::optional<ScreenLayout> PortalScreen::layout() {
    if (!sharing())
        return m_x11->layout();
    return ScreenLayout{m_ctl->frames().places()};
}

bool PortalScreen::copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
                        RasterOp rop) {
    // The layout and the copy come from the same source: the state changes only from the
    // event loop, never between the two within a tick. The streams' pictures lie at the places
    // the layout told.
    if (sharing())
        return !rect.isEmpty() && m_ctl->frames().copy(dst, at, rect, rop);
    return m_x11->copy(dst, at, rect, layout, rop);
}

std::optional<QPoint> PortalScreen::pointer() {
    if (m_ctl)
        m_seenOffers = m_ctl->frames().offers(); // what the tick has seen, from here on
    if (sharing() && m_ctl->pointerFromStreams()) {
        if (const std::optional<QPoint> p = m_ctl->frames().pointer())
            return p;
    }
    return m_x11->pointer();
}

bool PortalScreen::followMotion(std::function<void()> moved, int paceMs) {
    (void)paceMs; // the streams report at the display's rate while following
    if (!m_ctl)
        return false;
    m_ctl->followMotion(std::move(moved));
    return true;
}

void PortalScreen::setNotice(Notice notice) {
    if (m_ctl)
        m_ctl->setNotice(std::move(notice));
}

bool PortalScreen::changed(const QRect& rect) {
    if (!sharing())
        return m_x11->changed(rect);
    return m_ctl->frames().changedWithin(rect);
}

bool PortalScreen::start(const QRect& rect, QPoint, std::function<void()> wake) {
    Controller* c = m_ctl.data();
    if (c == nullptr)
        return false;
    c->frames().tellWithin(rect);
    return c->watch(m_seenOffers, std::move(wake));
}

void PortalScreen::stop() {
    if (Controller* c = m_ctl.data(); c != nullptr)
        c->endWatch();
}

} // namespace platform
