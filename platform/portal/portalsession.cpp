/*
 * Leads a desktop's screen sharing from the first question to running streams as a chain of
 * asynchronous D-Bus steps, each begun in the answer to the one before: the cursor modes, then
 * CreateSession, SelectSources, Start and OpenPipeWireRemote. Steps that end in a Response signal
 * go through request(), which holds one pending answer at a time; plain replies go through call().
 * The chain ends in started or failed, while closed tells that the desktop ended the session.
 * close() may cut in at any stage: it raises m_generation, and replies carrying an older number
 * are dropped.
 */
#include "portalsession.h"
#include "../desktopdialog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <fcntl.h>

Q_DECLARE_LOGGING_CATEGORY(lcPortal)
Q_LOGGING_CATEGORY(lcPortal, "lupe.wayland.portal", QtWarningMsg)

namespace platform::portal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// Portal calls wait for the user (the permission dialog) only in their Response; the calls
// themselves answer at once, or after the portal has been started.
constexpr int kCallTimeoutMs = 20000;

// What the portal's ScreenCast interface calls its kinds.
constexpr uint kSourceMonitor = 1;
// The cursor values are bits in the portal's AvailableCursorModes and, one at a time, the value of
// the cursor_mode option.
constexpr uint kCursorHidden = 1;
constexpr uint kCursorMetadata = 4;
constexpr uint kPersistUntilRevoked = 2;

// Reads a D-Bus structure of two integers. A missing or differently typed value gives (0, 0), so a
// stream without a position lands at the origin and one without a size gets an empty rectangle.
QPoint pairOf(const QVariant& v) {
    if (!v.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument arg = v.value<QDBusArgument>();
    int a = 0, b = 0;
    arg.beginStructure();
    arg >> a >> b;
    arg.endStructure();
    return {a, b};
}

// The window the desktop puts its dialog above: the program's tool window, created first, or
// else another of its visible windows (popups and tooltips are no parents); none, or windows
// that are not X11 windows: 0.
WId dialogParent() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow* w : windows) {
        const Qt::WindowType type = w->type();
        if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
            return w->winId();
    }
    return 0;
}

} // namespace

QString x11ParentWindow(WId id) {
    return id == 0 ? QString() : QStringLiteral("x11:%1").arg(quint64(id), 0, 16);
}

// A missing or wrongly typed list gives no streams, which startStreams takes as a failed start.
// The argument is read strictly forwards, so the node must be taken before its properties, as they
// stand in the structure.
QVector<PortalSession::Stream> streamsFromResults(const QVariantMap& results) {
    QVector<PortalSession::Stream> out;
    const QVariant v = results.value(QStringLiteral("streams"));
    if (!v.canConvert<QDBusArgument>())
        return out;
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        PortalSession::Stream s;
        QVariantMap props;
        arg.beginStructure();
        arg >> s.node >> props;
        arg.endStructure();
        const QPoint pos = pairOf(props.value(QStringLiteral("position")));
        const QPoint size = pairOf(props.value(QStringLiteral("size")));
        s.logical = QRect(pos, QSize(size.x(), size.y()));
        out.push_back(s);
    }
    arg.endArray();
    return out;
}

PortalSession::PortalSession(QObject* parent) : QObject(parent) {}

PortalSession::~PortalSession() {
    close();
}

// close() leaves the serial alone, so each request of this object gets a path of its own (lupe1,
// lupe2 and so on) and a late Response to a request given up cannot match the current one.
QString PortalSession::newToken() {
    return QStringLiteral("lupe%1").arg(++m_serial);
}

void PortalSession::call(const QString& method, const QVariantList& args,
                         std::function<void(const QDBusMessage&)> answer) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, method);
    msg.setArguments(args);
    // The number is taken now and compared when the reply comes: a call made at generation 4 and
    // answered after close() has raised it to 5 is ignored. The watcher is a child of this object
    // and goes with it, so no reply reaches a destroyed session.
    const int generation = m_generation;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(msg, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation, answer = std::move(answer)] {
                watcher->deleteLater();
                if (generation != m_generation)
                    return; // a session given up meanwhile
                answer(watcher->reply());
            });
}

void PortalSession::request(const QString& method, const QVariantList& args, const QString& token,
                            Answer answer) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The answer comes as a signal on a path made of our name and the token: listened to
    // before the call, so it cannot come first.
    QString sender = bus.baseService().mid(1);
    // A bus name such as :1.42 becomes 1_42, so with the token lupe3 the path ends in
    // request/1_42/lupe3.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!m_requestPath.isEmpty())
        bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
    m_requestPath =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                SLOT(onResponse(uint, QVariantMap)));
    m_answer = std::move(answer);
    qCInfo(lcPortal) << method;
    // The direct reply matters only when it is an error, as then no Response can be expected. On
    // success the outcome comes through onResponse.
    call(method, args, [this, method](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage)
            fail(Failure::Other, method + QStringLiteral(": ") + reply.errorMessage());
    });
}

void PortalSession::onResponse(uint response, const QVariantMap& results) {
    if (message().path() != m_requestPath || !m_answer)
        return;
    qCInfo(lcPortal) << "response" << response;
    // The answer is taken out and the path cleared before it runs, because it may start the next
    // request, which sets both anew; clearing them afterwards would lose that one. Running from a
    // local also lets it reach close() through fail() without destroying the function being
    // executed.
    Answer answer = std::move(m_answer);
    m_answer = nullptr;
    QDBusConnection::sessionBus().disconnect(kService, m_requestPath, kRequest,
                                             QStringLiteral("Response"), this,
                                             SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
    answer(response, results);
}

void PortalSession::fail(Failure failure, const QString& detail) {
    qCInfo(lcPortal) << "screen sharing failed:" << detail;
    // Closing comes before the signal, so a receiver that calls start() at once finds no
    // leftovers, and replies still under way cannot report a second failure.
    close();
    emit failed(failure, detail);
}

void PortalSession::start(const std::optional<QString>& token) {
    close();
    m_restoreToken = token;
    // The portal's properties first: whether it is there, and how it can give the pointer.
    QDBusMessage msg = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    msg.setArguments({kScreenCast, QStringLiteral("AvailableCursorModes")});
    const int generation = m_generation;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(msg, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
            fail(Failure::NoPortal, reply.errorMessage());
            return;
        }
        // Get wraps the property in a variant of its own. A value that is no number reads as 0,
        // which leads selectSources to the hidden cursor.
        m_cursorModes = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
        qCInfo(lcPortal) << "cursor modes" << m_cursorModes;
        // This token must go both into handle_token and to request(), which builds the path it
        // listens on from it. The second one names the session and is not used again here.
        const QString token = newToken();
        request(QStringLiteral("CreateSession"),
                {QVariantMap{{QStringLiteral("handle_token"), token},
                             {QStringLiteral("session_handle_token"), newToken()}}},
                token, [this](uint response, const QVariantMap& results) {
                    if (response != 0) {
                        fail(Failure::Other, QStringLiteral("CreateSession refused"));
                        return;
                    }
                    m_sessionPath = results.value(QStringLiteral("session_handle")).toString();
                    QDBusConnection::sessionBus().connect(kService, m_sessionPath, kSession,
                                                          QStringLiteral("Closed"), this,
                                                          SLOT(onSessionClosed()));
                    selectSources();
                });
    });
}

void PortalSession::selectSources() {
    const QString token = newToken();
    // The modes are a bit mask: 7 & 4 is 4, so metadata is asked for; 3 & 4 is 0, so the cursor
    // stays hidden and started() later reports no pointer. Persisting until revoked is what lets
    // the Start answer bring a token to keep.
    QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("types"), kSourceMonitor},
        {QStringLiteral("multiple"), true},
        {QStringLiteral("cursor_mode"),
         (m_cursorModes & kCursorMetadata) != 0 ? kCursorMetadata : kCursorHidden},
        {QStringLiteral("persist_mode"), kPersistUntilRevoked},
    };
    if (m_restoreToken)
        options.insert(QStringLiteral("restore_token"), *m_restoreToken);
    request(QStringLiteral("SelectSources"),
            {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), options}, token,
            [this](uint response, const QVariantMap&) {
                if (response == 1) {
                    fail(Failure::Refused, QStringLiteral("SelectSources cancelled"));
                    return;
                }
                if (response != 0) {
                    fail(Failure::Other, QStringLiteral("SelectSources failed"));
                    return;
                }
                startStreams();
            });
}

void PortalSession::startStreams() {
    const QString token = newToken();
    // The desktop's dialog belongs above the window named here, ours being kept above others.
    // KDE's backend, itself a Wayland client, cannot tie its dialog to an X11 window and KWin
    // would stack it under ours (docs/kde-plasma.md): without a kept permission, when a dialog
    // comes, our windows step down from the top until it is answered. With one, no dialog
    // comes, and they stay where they are (a new session after a restart changes nothing).
    const QString parent = x11ParentWindow(dialogParent());
    qCInfo(lcPortal) << "dialog parent" << parent;
    setDialogWaits(!m_restoreToken);
    request(QStringLiteral("Start"),
            {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), parent,
             QVariantMap{{QStringLiteral("handle_token"), token}}},
            token, [this](uint response, const QVariantMap& results) {
                // Taken back first, whatever the answer. If Start ends in an error reply instead,
                // close() takes it back through fail().
                setDialogWaits(false);
                if (response == 1) {
                    fail(Failure::Refused, QStringLiteral("Start cancelled"));
                    return;
                }
                const QVector<Stream> streams = streamsFromResults(results);
                if (response != 0 || streams.isEmpty()) {
                    fail(Failure::Other, QStringLiteral("Start failed"));
                    return;
                }
                openRemote(streams, results.value(QStringLiteral("restore_token")).toString());
            });
}

void PortalSession::openRemote(const QVector<Stream>& streams, const QString& restoreToken) {
    // This method returns its result in the direct reply, with no Response signal, hence call()
    // and not request().
    call(QStringLiteral("OpenPipeWireRemote"),
         {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QVariantMap()},
         [this, streams, restoreToken](const QDBusMessage& reply) {
             if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
                 fail(Failure::Other, reply.errorMessage());
                 return;
             }
             const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
             // The descriptor object closes its own; the receiver gets a copy to keep.
             const int own = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
             // Both an invalid descriptor and a failed duplication end here. Duplicating from 3
             // upwards keeps the copy clear of the standard streams, and close-on-exec keeps it
             // out of programs started later.
             if (own < 0) {
                 fail(Failure::Other, QStringLiteral("no PipeWire remote"));
                 return;
             }
             emit started(own, streams, restoreToken, (m_cursorModes & kCursorMetadata) != 0);
         });
}

void PortalSession::onSessionClosed() {
    if (message().path() != m_sessionPath)
        return;
    qCInfo(lcPortal) << "the desktop closed the session";
    // Emptied first, so that close() does not send Close to a session that no longer exists.
    m_sessionPath.clear();
    close();
    emit closed();
}

void PortalSession::setDialogWaits(bool waits) {
    // Only real changes are passed on, so close() can withdraw the wait without knowing whether
    // one was set.
    if (waits == m_dialogWaits)
        return;
    m_dialogWaits = waits;
    DesktopDialog::instance().setWaiting(waits);
}

void PortalSession::close() {
    ++m_generation;
    m_answer = nullptr;
    setDialogWaits(false);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_requestPath.isEmpty()) {
        bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
        m_requestPath.clear();
    }
    if (!m_sessionPath.isEmpty()) {
        bus.disconnect(kService, m_sessionPath, kSession, QStringLiteral("Closed"), this,
                       SLOT(onSessionClosed()));
        // Sent without waiting and its reply is not looked at, so closing does not block on the
        // portal, even from the destructor.
        bus.asyncCall(QDBusMessage::createMethodCall(kService, m_sessionPath, kSession,
                                                     QStringLiteral("Close")));
        m_sessionPath.clear();
    }
}

} // namespace platform::portal
