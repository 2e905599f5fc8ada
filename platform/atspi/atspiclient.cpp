/*
 * Keeps one private D-Bus connection to the accessibility bus and turns its traffic into checked
 * replies and signals. connectToBus() finds the address and opens the connection, and
 * setSubscribed() then links the event slots. Focus and caret events run through take(), which
 * counts them towards a flood, drops those of programs set aside, checks their shape and emits the
 * rest. Calls go out through call(), whose failures feed the same set-aside marks. Those marks
 * share m_programs with what program() has learnt, so an entry can exist for a bus name before its
 * process is known.
 */
#include "atspiclient.h"

#include "platform/focus.h"

#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QProcessEnvironment>
#include <QTimer>

#include <atomic>

#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcA11y)

namespace platform::atspi {

namespace {

const QString kEventObject = QStringLiteral("org.a11y.atspi.Event.Object");
const QString kBusDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kBusDaemonPath = QStringLiteral("/org/freedesktop/DBus");

// The launcher answers within this time, or there is no accessibility bus.
constexpr int kLauncherTimeoutMs = 2000;
// Programs are known only while they are on the bus; where that news fails to come, the list is
// started afresh at this size.
constexpr int kMaxPrograms = 4096;
// From this size on, known() drops marks that have run out before it adds another name.
constexpr qsizetype kSweepAt = 256;

// A program's environment, where this user may read it.
QProcessEnvironment environmentOf(std::uint32_t pid) {
    QProcessEnvironment env;
    // Entries are separated by NUL bytes, and at most 1 MiB is read. A file that cannot be opened
    // gives an empty environment, not an error.
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return env;
    const QByteArray all = f.read(1 << 20);
    for (const QByteArray& entry : all.split('\0')) {
        const int eq = entry.indexOf('=');
        // Splits at the first '=' only, so "A=b=c" gives the name "A" with the value "b=c".
        // Entries without '=' or without a name are skipped, among them the empty piece after the
        // last NUL.
        if (eq > 0)
            env.insert(QString::fromLocal8Bit(entry.left(eq)),
                       QString::fromLocal8Bit(entry.mid(eq + 1)));
    }
    return env;
}

// Whether a D-Bus error means that the program did not answer in time.
bool noAnswer(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    // NoReply also comes from the bus when the program leaves before it has answered.
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           name == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

} // namespace

Client::Client(QObject* parent) : QObject(parent) {
    static std::atomic<int> count{0};
    // Qt keeps connections by name for the whole process, so two clients under one name would
    // share a connection. The counter is atomic because clients may be made on different threads;
    // the first gets "lupe-a11y-1".
    m_name = QStringLiteral("lupe-a11y-%1").arg(++count);
}

Client::~Client() {
    disconnectFromBus();
}

QDBusConnection Client::bus() const {
    // Looks the connection up by name. Before connectTo() has opened it, this gives a handle that
    // is not connected.
    return QDBusConnection(m_name);
}

// Callers that come while an attempt is running join its waiting list instead of starting a second
// one. `done` may run before this function returns: when already connected, or when there is no
// session bus.
void Client::connectToBus(std::function<void(bool, const QString&)> done) {
    if (m_connected) {
        done(true, {});
        return;
    }
    m_connectWaiting.push_back(std::move(done));
    if (m_connecting)
        return;
    m_connecting = true;
    const auto finish = [this](bool ok, const QString& why) {
        m_connecting = false;
        // The list is emptied and m_connecting cleared before anyone is told, so a callback may
        // call connectToBus() again and start a new attempt without touching the list being
        // walked.
        for (auto& d : std::exchange(m_connectWaiting, {}))
            d(ok, why);
    };
    // Set in the environment (as by a desktop's session), the address is not asked for.
    if (const QString given = qEnvironmentVariable("AT_SPI_BUS_ADDRESS"); !given.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, given, finish] { connectTo(given, finish); }, Qt::QueuedConnection);
        return;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        finish(false, QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(kLauncher, kLauncherPath, kLauncher,
                                                      QStringLiteral("GetAddress"));
    // The watcher is a child of this client, so it goes with the client and its answer cannot
    // reach a destroyed object.
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(ask, kLauncherTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, finish](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                const std::optional<QString> address = stringReply(reply);
                if (!address || address->isEmpty()) {
                    finish(false, reply.type() == QDBusMessage::ErrorMessage
                                      ? reply.errorMessage()
                                      : QStringLiteral("no address"));
                    return;
                }
                connectTo(*address, finish);
            });
}

void Client::connectTo(const QString& address,
                       const std::function<void(bool, const QString&)>& finish) {
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_name);
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message();
        // Gives the name up again, after the error text has been read from the connection;
        // otherwise a later attempt under the same name would find this failed connection.
        QDBusConnection::disconnectFromBus(m_name);
        finish(false, why);
        return;
    }
    // Set before the waiting callers are told, so that they can subscribe or make calls from
    // within their callback.
    m_connected = true;
    finish(true, {});
}

void Client::disconnectFromBus() {
    if (!m_connected)
        return;
    // Has to come before m_connected is cleared, as setSubscribed() does nothing on a client that
    // is not connected.
    setSubscribed(false);
    m_connected = false;
    m_programs.clear();
    QDBusConnection::disconnectFromBus(m_name);
}

void Client::setSubscribed(bool on) {
    if (on == m_subscribed || !m_connected)
        return;
    m_subscribed = on;
    link(on, kRegistry, kRootPath, kEventObject, QStringLiteral("ChildrenChanged"), {},
         SLOT(onChildrenChanged(QDBusMessage)));
    link(on, kBusDaemon, kBusDaemonPath, kBusDaemon, QStringLiteral("NameOwnerChanged"), {},
         SLOT(onNameOwnerChanged(QDBusMessage)));
    // During a break the event links are already off. Unsubscribing then leaves them alone, and
    // subscribing leaves it to the timer in countEvent() to set them, so they are not linked or
    // unlinked twice.
    if (!m_paused)
        linkEvents(on);
}

// Empty service and path match every sender and object. These two links are separate from those in
// setSubscribed() so that a break silences the floods while programs coming and going are still
// told.
void Client::linkEvents(bool on) {
    // Only the focus among the state changes: the bus passes the others over.
    link(on, QString(), QString(), kEventObject, QStringLiteral("StateChanged"),
         {QStringLiteral("focused")}, SLOT(onStateChanged(QDBusMessage)));
    link(on, QString(), QString(), kEventObject, QStringLiteral("TextCaretMoved"), {},
         SLOT(onCaretMoved(QDBusMessage)));
}

// Qt removes a link only when it is given the same arguments it was made with, so both directions
// go through here. No signature is asked for, which leaves the check of the message's shape to the
// slots.
void Client::link(bool on, const QString& service, const QString& path, const QString& iface,
                  const QString& name, const QStringList& args, const char* slot) {
    QDBusConnection b = bus();
    if (on)
        b.connect(service, path, iface, name, args, QString(), this, slot);
    else
        b.disconnect(service, path, iface, name, args, QString(), this, slot);
}

void Client::countEvent() {
    // The window starts with its first event and does not slide. An event more than kBurstMs after
    // that start opens a new window and counts as 1; the 50th within one window starts the break.
    if (!m_burst.isValid() || m_burst.elapsed() > kBurstMs) {
        m_burst.start();
        m_burstEvents = 0;
    }
    // Events already on their way still arrive during a break. They are counted but must not start
    // a second timer.
    if (++m_burstEvents < kBurstEvents || m_paused)
        return;
    // A flood: the bus is asked to send none for a while, as each costs this program its
    // receipt while only the newest is of use. Those who listen are told when they come again.
    if (!std::exchange(m_floodTold, true))
        qCInfo(lcA11y) << "more than" << kBurstEvents << "events in" << kBurstMs
                       << "ms: taking a break of" << kPauseMs << "ms after each such burst";
    m_paused = true;
    linkEvents(false);
    QTimer::singleShot(kPauseMs, this, [this] {
        m_paused = false;
        // Makes the next event open a new window, so that the count from before the break cannot
        // set off another at once.
        m_burst.invalidate();
        // The subscription may have ended during the break; linking again would then bring events
        // nobody asked for.
        if (!m_subscribed)
            return;
        linkEvents(true);
        emit eventsResumed();
    });
}

// `signature` is kept as a bare pointer until the reply comes, so it must outlive the call, as a
// string literal does. `done` never runs before this function returns, whichever way the call
// ends.
void Client::call(const ObjectRef& object, const QString& interface, const QString& method,
                  const QVariantList& args, const char* signature, Done done, int timeoutMs) {
    if (!m_connected || setAside(object.bus) || object.bus.isEmpty() ||
        !object.path.startsWith(QLatin1Char('/'))) {
        // Told after this call, as an answer would be.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(object.bus, object.path, interface, method);
    m.setArguments(args);
    // A question to a program that has gone must not make the bus start it again.
    m.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(m, timeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this,
        [this, bus = object.bus, signature, done = std::move(done)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ReplyMessage &&
                reply.signature() == QLatin1String(signature)) {
                done(reply);
                return;
            }
            if (reply.type() == QDBusMessage::ReplyMessage)
                setAside(bus, "answers in another shape");
            else if (noAnswer(reply))
                setAside(bus, "does not answer in time");
            // Any other error answer is a plain "no" (no such interface, object gone).
            done(std::nullopt);
        });
}

void Client::property(const ObjectRef& object, const QString& interface, const QString& name,
                      Done done) {
    // "v" only ensures that the reply holds a variant; the type inside it is for the caller to
    // check.
    call(object, kProperties, QStringLiteral("Get"), {interface, name}, "v", std::move(done));
}

// Finds or creates the entry. The reference points into the hash, so it must not be used after
// another name has been added or removed.
Client::Known& Client::known(const QString& busName) {
    if (m_programs.size() >= kSweepAt && !m_programs.contains(busName)) {
        // A program that has left may still be set aside by the answer that its leaving
        // brought (after the news that it left): such marks go once their time is over.
        m_programs.removeIf([](const auto& it) {
            // Entries with a known program or a question under way stay, whatever their mark.
            const Known& k = it.value();
            return !k.program && !k.asking && k.asideSince &&
                   k.asideSince->elapsed() >= kSetAsideMs;
        });
    }
    if (m_programs.size() >= kMaxPrograms && !m_programs.contains(busName)) {
        qCInfo(lcA11y) << "more than" << kMaxPrograms << "programs known: starting afresh";
        m_programs.clear();
    }
    return m_programs[busName];
}

// Drops the entry first and tells the waiting callers later with nothing. An answer that still
// arrives finds no entry in finishProgram(), so nobody is told twice. A name that is not known is
// ignored.
void Client::forget(const QString& busName) {
    const auto it = m_programs.find(busName);
    if (it == m_programs.end())
        return;
    // Those waiting are told, once the news is handled.
    auto waiting = std::move(it->waiting);
    m_programs.erase(it);
    for (auto& w : waiting)
        QMetaObject::invokeMethod(
            this, [w = std::move(w)] { w(std::nullopt); }, Qt::QueuedConnection);
}

bool Client::setAside(const QString& busName) {
    // Looks without creating, so asking about an unknown sender does not make the list grow.
    const auto it = m_programs.constFind(busName);
    if (it == m_programs.constEnd() || !it->asideSince)
        return false;
    return it->asideSince->elapsed() < kSetAsideMs;
}

void Client::setAside(const QString& busName, const char* why) {
    if (busName == kBusDaemon)
        return; // the bus itself is no program
    Known& k = known(busName);
    // A mark that still runs is not prolonged: a second failure 5 s after the first leaves the end
    // at 20 s. One that has run out is started anew below.
    if (k.asideSince && k.asideSince->elapsed() < kSetAsideMs)
        return;
    k.asideSince.emplace();
    k.asideSince->start();
    if (firstTime(busName, why))
        qCInfo(lcA11y) << "program" << busName << why << "- its events are passed over for"
                       << kSetAsideMs / 1000 << "s";
}

bool Client::firstTime(const QString& busName, const char* what) {
    Known& k = known(busName);
    const QString w = QLatin1String(what);
    if (k.told.contains(w))
        return false;
    k.told.append(w);
    return true;
}

// Several callers asking for the same name share one question: the first sends it, the others only
// join the waiting list. A known program is told before this function returns.
void Client::program(const QString& busName,
                     std::function<void(const std::optional<Program>&)> done) {
    Known& k = known(busName);
    if (k.program) {
        done(k.program);
        return;
    }
    k.waiting.push_back(std::move(done));
    if (k.asking)
        return;
    k.asking = true;
    QDBusMessage ask = QDBusMessage::createMethodCall(kBusDaemon, kBusDaemonPath, kBusDaemon,
                                                      QStringLiteral("GetConnectionUnixProcessID"));
    ask << busName;
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, busName](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const std::optional<std::uint32_t> pid = uintReply(w->reply());
                if (!pid) {
                    finishProgram(busName, std::nullopt); // asked again next time
                    return;
                }
                Program p;
                p.own = *pid == static_cast<std::uint32_t>(getpid());
                // This very process is not asked for its toolkit, and its scale stays 1.0.
                if (p.own) {
                    finishProgram(busName, p);
                    return;
                }
                property({busName, kRootPath}, QStringLiteral("org.a11y.atspi.Application"),
                         QStringLiteral("ToolkitName"),
                         [this, busName, p, pid = *pid](const std::optional<QDBusMessage>& r) {
                             Program got = p;
                             // A missing toolkit name still gives a known program, with an empty
                             // name. Only a missing process id leaves it unknown.
                             got.toolkit = r ? stringProperty(*r).value_or(QString()) : QString();
                             got.scale = toolkitScale(got.toolkit.toUtf8(), environmentOf(pid));
                             if (got.scale != 1.0)
                                 qCInfo(lcA11y) << "program" << pid << "(" << got.toolkit
                                                << ") reports logical pixels, scale" << got.scale;
                             finishProgram(busName, got);
                         });
            });
}

void Client::finishProgram(const QString& busName, const std::optional<Program>& p) {
    const auto it = m_programs.find(busName);
    if (it == m_programs.end())
        return; // it has left the bus meanwhile
    it->asking = false;
    // Without a result the entry stays unknown but is no longer asking, so the next program() call
    // sends the question again.
    if (p)
        it->program = p;
    // Taken out of the entry before the calls, since a callback may change m_programs and leave
    // `it` invalid.
    auto waiting = std::move(it->waiting);
    for (auto& w : waiting)
        w(p);
}

void Client::onStateChanged(const QDBusMessage& m) {
    take(m, false);
}

void Client::onCaretMoved(const QDBusMessage& m) {
    take(m, true);
}

void Client::take(const QDBusMessage& m, bool caret) {
    // Counts before any check, because events that are dropped cost their receipt too.
    countEvent();
    if (m.service().isEmpty() || setAside(m.service()))
        return; // the bus always names the sender
    const std::optional<Event> e = objectEvent(m);
    if (!e) {
        setAside(m.service(), "sends events in another shape");
        return;
    }
    // Other state changes are well formed, so they are passed over without setting the sender
    // aside.
    if (!caret && e->kind != QLatin1String("focused"))
        return;
    emit eventArrived(*e, caret);
}

void Client::onChildrenChanged(const QDBusMessage& m) {
    const std::optional<ChildChange> c = childrenChanged(m);
    if (!c)
        return;
    // Forgotten before the signal goes out, so a listener that asks for this program does not get
    // what was known of the one that left.
    if (!c->added)
        forget(c->child.bus);
    emit programChanged(c->child, c->added);
}

// Covers programs that leave without the registry telling of it. Where both tell, the second
// forget() finds nothing to do.
void Client::onNameOwnerChanged(const QDBusMessage& m) {
    if (const std::optional<QString> gone = nameGone(m))
        forget(*gone);
}

} // namespace platform::atspi
