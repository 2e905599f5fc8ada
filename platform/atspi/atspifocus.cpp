// GLib's headers use "signals" as a name, which Qt defines as a keyword: they come first.
#include <atspi/atspi.h>

#include "atspifocus.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QLoggingCategory>
#include <QRect>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

#include <unistd.h>

// Follows the keyboard focus and text caret of other programs over AT-SPI and turns events into
// reports in device pixels. Turning listening on registers two event types with libatspi, starts
// waking programs, watches the accessibility switch and queues one search for the focus already
// there. An event then runs from onEvent through handle to reportFocused, which drops this
// process's own accessibles, asks for the caret and field rectangles and passes the result to
// report, where quick repeats are dropped. Beside libatspi's own link, the session bus serves the
// launcher and its switch, and a named private connection serves the waking. The call timeout is
// libatspi's global state, which the search lowers and puts back.
Q_LOGGING_CATEGORY(lcA11y, "lupe.a11y", QtWarningMsg)

namespace platform {

namespace {

// The longest a synchronous call to a program may take, and to one that has just started.
constexpr int kCallTimeoutMs = 250;
constexpr int kStartupTimeoutMs = 1000;
// The desktop's accessibility switch is asked about on the session bus.
constexpr int kSwitchTimeoutMs = 1000;
// The search for the focus that was there before listening began: the whole time it may take,
// each call in it, and how many accessibles it looks at.
constexpr int kSearchBudgetMs = 250;
constexpr int kSearchCallTimeoutMs = 100;
constexpr int kSearchMaxNodes = 2000;

// The accessibility bus's launcher on the session bus, with the switch; the registry on the
// accessibility bus; the connection to it that wakes programs.
const QString kLauncher = QStringLiteral("org.a11y.Bus");
const QString kLauncherPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kWakeConnection = QStringLiteral("lupe-a11y-wake");

// An object's reference on the accessibility bus: its program's bus name and its path.
std::pair<QString, QString> reference(const QDBusArgument& arg) {
    // Reading moves the argument past one whole structure, which lets startWaking call this once
    // per array element until the end is reached.
    QString name;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> name >> path;
    arg.endStructure();
    return {name, path.path()};
}

// Both strings serve for registering and deregistering, and handle compares an event's type with
// the first to tell the two kinds apart.
const char* const kFocusEvent = "object:state-changed:focused";
const char* const kCaretEvent = "object:text-caret-moved";

// A GLib object reference that is given back on every path.
template <class T> struct Ref {
    // Takes over the caller's reference without adding one. An object that must outlive the Ref
    // needs its own g_object_ref first, as the search does for the accessible it finds.
    T* p = nullptr;
    explicit Ref(T* obj) : p(obj) {}
    ~Ref() {
        if (p != nullptr)
            g_object_unref(p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    explicit operator bool() const { return p != nullptr; }
};

// A rectangle from the bus, or nothing where the call failed or the rectangle is empty.
std::optional<QRect> takeRect(AtspiRect* r, GError* error) {
    // Empty means that neither side is positive: a caret of 0 by 18 still has a place and passes,
    // 0 by 0 does not.
    std::optional<QRect> out;
    if (error == nullptr && r != nullptr && (r->width > 0 || r->height > 0))
        out = QRect(r->x, r->y, r->width, r->height);
    // Both arguments belong to this function, whatever the outcome. g_free accepts null,
    // g_error_free does not.
    g_free(r);
    if (error != nullptr)
        g_error_free(error);
    return out;
}

// The rectangle is in screen coordinates as the program reports them; reportFocused applies the
// program's scale afterwards.
std::optional<QRect> characterRect(AtspiText* text, int offset) {
    GError* error = nullptr;
    AtspiRect* r = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &error);
    return takeRect(r, error);
}

// Whether the character at `offset` is `c`.
bool characterIs(AtspiText* text, int offset, char c) {
    GError* error = nullptr;
    gchar* got = atspi_text_get_text(text, offset, offset + 1, &error);
    // The range ends before offset + 1, so at most one character comes back. The second test
    // demands that it is a single byte, and a failed call counts as no match.
    const bool is = error == nullptr && got != nullptr && got[0] == c && got[1] == '\0';
    g_free(got);
    if (error != nullptr)
        g_error_free(error);
    return is;
}

std::optional<QRect> widgetRect(AtspiAccessible* a) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(a));
    if (!component)
        return std::nullopt;
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(component.p, ATSPI_COORD_TYPE_SCREEN, &error);
    return takeRect(r, error);
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
    // A state set that cannot be had counts as the state not being set.
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    return states && atspi_state_set_contains(states.p, state);
}

bool isFocused(AtspiAccessible* a) {
    return hasState(a, ATSPI_STATE_FOCUSED);
}

int childCount(AtspiAccessible* a) {
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(a, &error);
    // A failed count reads as no children, so the loops over it simply do not run.
    if (error != nullptr) {
        g_error_free(error);
        return 0;
    }
    return n;
}

// The caller owns the returned reference and must expect null, both for a failed call and for a
// child that has gone.
AtspiAccessible* childAt(AtspiAccessible* a, int i) {
    GError* error = nullptr;
    AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, &error);
    if (error != nullptr)
        g_error_free(error);
    return c;
}

// A program's environment, where this user may read it.
QProcessEnvironment environmentOf(guint pid) {
    QProcessEnvironment env;
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return env;
    // Entries are separated by zero bytes, and at most 1 MiB is read. A file that cannot be opened
    // gives an empty environment, not an error.
    const QByteArray all = f.read(1 << 20);
    for (const QByteArray& entry : all.split('\0')) {
        // The first equals sign splits the entry, so "A=b=c" gives A the value "b=c". Entries
        // without a name, and the empty piece after the last zero byte, are skipped.
        const int eq = entry.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromLocal8Bit(entry.left(eq)),
                       QString::fromLocal8Bit(entry.mid(eq + 1)));
    }
    return env;
}

bool glibDispatcher() {
    // Without an application object the null thread stands for the calling one.
    auto* d = QAbstractEventDispatcher::instance(
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance()->thread() : nullptr);
    // Asking by class name also accepts dispatchers derived from the GLib one, and needs none of
    // Qt's private headers.
    return d != nullptr && d->inherits("QEventDispatcherGlib");
}

} // namespace

AtspiFocusTracker::AtspiFocusTracker() = default;

AtspiFocusTracker::~AtspiFocusTracker() {
    // Deregistering comes before the listener is given back, because its callback carries a
    // pointer to this object.
    setListening(false);
    if (m_listener != nullptr)
        g_object_unref(m_listener);
}

bool AtspiFocusTracker::available() {
    if (m_available)
        return *m_available;
    // The answer is settled once per tracker. Storing false ahead of the tests lets each early
    // return leave a remembered no together with its reason; only the end turns it into true.
    m_available = false;
    if (!glibDispatcher()) {
        // libatspi delivers its events through the GLib main context, which only Qt's GLib
        // dispatcher runs.
        m_reason = QCoreApplication::translate(
            "Lupe", "Die Ereignisschleife dieses Programms kann die Meldungen der "
                    "Barrierefreiheit nicht empfangen (QT_NO_GLIB ist gesetzt).");
        qCInfo(lcA11y) << "no GLib event dispatcher: following the keyboard focus is off";
        return false;
    }
    if (const QString problem = focusSessionProblem(QProcessEnvironment::systemEnvironment());
        !problem.isEmpty()) {
        m_reason = problem;
        qCInfo(lcA11y) << "Wayland session: programs report places inside their own windows, "
                          "following the keyboard focus is off";
        return false;
    }
    const int init = atspi_init();
    // atspi_init returns 0 on success and 1 when it had been initialised before; both will do.
    bool reached = init == 0 || init == 1;
    if (reached) {
        atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
        // Where no accessibility bus runs, libatspi may fall back to the session bus; the
        // registry answers only on a real one.
        Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
        // The number of children is of no interest here: only whether the registry answers without
        // an error counts.
        GError* error = nullptr;
        if (!desktop)
            reached = false;
        else
            atspi_accessible_get_child_count(desktop.p, &error);
        if (error != nullptr) {
            reached = false;
            g_error_free(error);
        }
    }
    if (!reached) {
        m_reason = QCoreApplication::translate(
            "Lupe", "Der Bus der Barrierefreiheit (AT-SPI) ist nicht erreichbar. Ohne ihn "
                    "kann Lupe dem Tastaturfokus nicht folgen.");
        qCInfo(lcA11y) << "no accessibility bus (atspi_init" << init
                       << "): following the keyboard focus is off";
        return false;
    }
    m_available = true;
    return true;
}

bool AtspiFocusTracker::setListening(bool on) {
    // Repeating the present state does nothing and succeeds, so the destructor may turn listening
    // off unconditionally.
    if (on == m_listening)
        return true;
    if (on) {
        if (!available())
            return false;
        // Made at the first use and kept through later switches off and on; the destructor gives
        // it back.
        if (m_listener == nullptr)
            m_listener = atspi_event_listener_new(&AtspiFocusTracker::onEvent, this, nullptr);
        GError* error = nullptr;
        bool ok = atspi_event_listener_register(m_listener, kFocusEvent, &error);
        if (ok)
            ok = atspi_event_listener_register(m_listener, kCaretEvent, &error);
        if (!ok) {
            qCInfo(lcA11y) << "cannot listen on the accessibility bus:"
                           << (error != nullptr ? error->message : "");
            if (error != nullptr)
                g_error_free(error);
            // When the caret event is the one refused, the focus event is already registered.
            // Taking it back leaves nothing registered after a failure.
            atspi_event_listener_deregister(m_listener, kFocusEvent, nullptr);
            return false;
        }
        // Set before the calls below, since the replies and signals they lead to are ignored while
        // it is false.
        m_listening = true;
        startWaking();
        watchSwitch(true);
        // Once the menu or key that turned it on is done.
        QTimer::singleShot(0, this, [this] {
            // Listening may have been turned off again before the event loop gets here.
            if (m_listening)
                reportCurrentFocus();
        });
        return true;
    }
    atspi_event_listener_deregister(m_listener, kFocusEvent, nullptr);
    atspi_event_listener_deregister(m_listener, kCaretEvent, nullptr);
    // Cleared even though the listener is gone: an address reply still on its way then finds it
    // false and opens no connection.
    m_listening = false;
    stopWaking();
    watchSwitch(false);
    return true;
}

// Two asynchronous calls in a row: the first reply brings the address and opens the connection,
// the second lists the programs already registered. Later ones arrive through programsChanged.
void AtspiFocusTracker::startWaking() {
    // The accessibility bus's address, from its launcher on the session bus; a connection of
    // its own to it, as libatspi's is not Qt's.
    const QDBusMessage call = QDBusMessage::createMethodCall(kLauncher, kLauncherPath, kLauncher,
                                                             QStringLiteral("GetAddress"));
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, kSwitchTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QString> address = *w;
        // After a quick off and on, two address replies can be under way. The first sets m_waking
        // and the second stops here instead of setting everything up twice.
        if (!m_listening || m_waking)
            return;
        if (address.isError()) {
            qCInfo(lcA11y) << "no address of the accessibility bus:" << address.error().message();
            return;
        }
        QDBusConnection bus = QDBusConnection::connectToBus(address.value(), kWakeConnection);
        if (!bus.isConnected()) {
            qCInfo(lcA11y) << "cannot connect to the accessibility bus:"
                           << bus.lastError().message();
            // Gives the name back, so that a later start makes a fresh connection instead of
            // getting this failed one again.
            QDBusConnection::disconnectFromBus(kWakeConnection);
            return;
        }
        // programsChanged and the reply below both drop what reaches them while this is false.
        m_waking = true;
        // Subscribing comes before asking for the list. In the other order, a program registering
        // between the two would be in neither.
        bus.connect(kRegistry, kRootPath, QStringLiteral("org.a11y.atspi.Event.Object"),
                    QStringLiteral("ChildrenChanged"), this, SLOT(programsChanged(QDBusMessage)));
        // The programs there already.
        auto* all = new QDBusPendingCallWatcher(
            bus.asyncCall(QDBusMessage::createMethodCall(kRegistry, kRootPath, kAccessible,
                                                         QStringLiteral("GetChildren")),
                          kSwitchTimeoutMs),
            this);
        connect(all, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // The reply may come after waking has stopped, or be an error or a timeout.
            if (!m_waking || reply.type() != QDBusMessage::ReplyMessage ||
                reply.arguments().isEmpty())
                return;
            const auto list = reply.arguments().constFirst().value<QDBusArgument>();
            // Walking anything but an array would misread the reply, so another shape is ignored.
            if (list.currentType() != QDBusArgument::ArrayType)
                return;
            list.beginArray();
            while (!list.atEnd()) {
                const auto [name, path] = reference(list);
                wake(name, path);
            }
            list.endArray();
        });
    });
}

void AtspiFocusTracker::stopWaking() {
    if (!m_waking)
        return;
    m_waking = false;
    // Closing the connection also ends the ChildrenChanged subscription made on it.
    QDBusConnection::disconnectFromBus(kWakeConnection);
}

void AtspiFocusTracker::programsChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // Index 0 holds the kind of change and index 3 the child's reference, hence at least four
    // arguments. Programs that leave need nothing.
    if (!m_waking || args.size() < 4 || args.at(0).toString() != QLatin1String("add"))
        return;
    // The argument is a D-Bus variant around a structure. Qt has no registered type for that
    // structure, so it stays a QDBusArgument to be read by hand.
    const auto child = args.at(3).value<QDBusVariant>().variant().value<QDBusArgument>();
    if (child.currentType() != QDBusArgument::StructureType)
        return;
    const auto [name, path] = reference(child);
    wake(name, path);
}

void AtspiFocusTracker::wake(const QString& busName, const QString& path) {
    // For example, ":1.42" with "/org/a11y/atspi/accessible/root" passes, while a well-known name
    // such as "org.a11y.atspi.Registry" or an empty path is dropped.
    if (!busName.startsWith(QLatin1Char(':')) || !path.startsWith(QLatin1Char('/')))
        return; // programs are known by their connection's unique name
    // The answer changes nothing here: it is not waited for.
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, path, kAccessible, QStringLiteral("GetAttributes"));
    // Only programs already running are to be woken; the message must not make the bus start one.
    call.setAutoStartService(false);
    // This looks up the connection startWaking opened and does not open one, so callers check
    // m_waking first.
    QDBusConnection(kWakeConnection).send(call);
    qCDebug(lcA11y) << "asked" << busName << "for its attributes";
}

void AtspiFocusTracker::watchSwitch(bool on) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString iface = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString name = QStringLiteral("PropertiesChanged");
    // Disconnecting must name the same service, path, interface, signal and slot as connecting, or
    // the subscription stays.
    if (on)
        bus.connect(kLauncher, kLauncherPath, iface, name, this, SLOT(switchChanged(QDBusMessage)));
    else
        bus.disconnect(kLauncher, kLauncherPath, iface, name, this,
                       SLOT(switchChanged(QDBusMessage)));
}

void AtspiFocusTracker::switchChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The signal covers the launcher's other interfaces too; the first argument says whose
    // properties changed, the second maps their names to new values.
    if (!m_listening || args.size() < 2 || args.at(0).toString() != kStatus)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    const auto on = changed.constFind(QStringLiteral("IsEnabled"));
    // Only turning on is passed along. A change to off, or to another property of the interface,
    // ends here.
    if (on == changed.constEnd() || !on->toBool())
        return;
    qCInfo(lcA11y) << "the accessibility switch was turned on";
    emit switchedOn();
}

void AtspiFocusTracker::onEvent(AtspiEvent* event, void* self) {
    // The event is ours to free.
    auto* tracker = static_cast<AtspiFocusTracker*>(self);
    // The second argument is the tracker given when the listener was made. Events that arrive
    // after listening ended are not handled, but still freed below.
    if (tracker->m_listening && event->source != nullptr)
        tracker->handle(*event);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiFocusTracker::handle(const AtspiEvent& event) {
    AtspiAccessible* source = event.source;
    // detail1 depends on the kind of event: for focus, 1 means gained; for the caret, it is the
    // new character offset.
    const bool focus = g_strcmp0(event.type, kFocusEvent) == 0;
    if (focus && event.detail1 != 1)
        return; // the focus left
    // This asks the program synchronously, and only for caret events, as a focus event already
    // says what it needs to.
    if (!focus && !isFocused(source))
        return; // a caret in a text that has no keyboard focus
    // A focus event carries no offset; -1 makes reportFocused ask the text for it.
    reportFocused(source, focus ? -1 : event.detail1, focus);
}

void AtspiFocusTracker::reportFocused(AtspiAccessible* source, int offset, bool arrived) {
    const std::optional<Program> program = programOf(source);
    if (program && program->own)
        return;
    // A program that cannot be identified is still reported, with its pixels taken as device
    // pixels.
    const double scale = program ? program->scale : 1.0;
    // Kept unscaled, because caretRect compares it with character rectangles in the program's own
    // pixels; only what goes into the report is scaled.
    const std::optional<QRect> field = widgetRect(source);
    FocusReport r;
    r.focusChanged = arrived;
    if (field)
        r.field = toDevicePixels(*field, scale);
    Ref<AtspiText> text(atspi_accessible_get_text_iface(source));
    if (text) {
        GError* error = nullptr;
        if (offset < 0) {
            offset = atspi_text_get_caret_offset(text.p, &error);
            if (error != nullptr) {
                // GLib wants a null error pointer at the next call, so the pointer is cleared as
                // the error is freed.
                g_error_free(std::exchange(error, nullptr));
                offset = -1;
            }
        }
        TextAnswers answers;
        answers.count = atspi_text_get_character_count(text.p, &error);
        if (error != nullptr) {
            g_error_free(error);
            // Without a character count the caret is given up, and the field's centre is used
            // below.
            offset = -1;
        }
        // Handing over functions means a bus call is made only for positions caretRect asks about.
        // They refer to text, so answers must not outlive this block.
        answers.character = [&text](int at) { return characterRect(text.p, at); };
        answers.lineBreak = [&text](int at) { return characterIs(text.p, at, '\n'); };
        answers.field = field;
        answers.multiLine = hasState(source, ATSPI_STATE_MULTI_LINE);
        if (offset >= 0) {
            if (const auto caret = caretRect(answers, offset)) {
                const QRect device = toDevicePixels(*caret, scale);
                r.point = device.topLeft();
                // A rectangle may have no height, so the caret's is raised to at least one pixel.
                r.caretHeight = std::max(device.height(), 1);
                report(r);
                return;
            }
        }
    }
    // With neither a caret nor a field there is no place to report, and nothing is told.
    if (!field)
        return;
    r.point = r.field.center();
    report(r);
}

void AtspiFocusTracker::reportCurrentFocus() {
    QElapsedTimer spent;
    spent.start();
    // Applies to all of libatspi until set back below. A return added in between would leave the
    // short limit on for later events.
    atspi_set_timeout(kSearchCallTimeoutMs, kStartupTimeoutMs);
    int looked = 0;
    // The limits are tested between calls, not during them: a call begun at 249 ms may still use
    // up its own timeout.
    const auto more = [&] { return spent.elapsed() < kSearchBudgetMs && looked < kSearchMaxNodes; };

    AtspiAccessible* found = nullptr;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    const int programs = desktop ? childCount(desktop.p) : 0;
    for (int i = 0; i < programs && found == nullptr && more(); ++i) {
        Ref<AtspiAccessible> app(childAt(desktop.p, i));
        ++looked;
        if (!app)
            continue;
        // Unlike in reportFocused, a program that cannot be identified is passed over here.
        if (const auto program = programOf(app.p); !program || program->own)
            continue;
        const int windows = childCount(app.p);
        for (int w = 0; w < windows && found == nullptr && more(); ++w) {
            Ref<AtspiAccessible> window(childAt(app.p, w));
            ++looked;
            if (!window || !hasState(window.p, ATSPI_STATE_ACTIVE))
                continue;
            // Depth first through what is shown; a list that manages its own items holds no
            // text field.
            std::vector<AtspiAccessible*> todo{
                static_cast<AtspiAccessible*>(g_object_ref(window.p))};
            // Each entry on the stack owns a reference, which a Ref takes over as it is popped.
            // The loop must therefore run until the stack is empty; leaving it early would leak
            // the remaining entries.
            while (!todo.empty()) {
                Ref<AtspiAccessible> a(todo.back());
                todo.pop_back();
                if (found != nullptr || !more())
                    continue; // the rest is only given back
                ++looked;
                Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a.p));
                if (!states)
                    continue;
                if (atspi_state_set_contains(states.p, ATSPI_STATE_FOCUSED)) {
                    // A second reference, since the Ref around this accessible gives its own back
                    // at the end of the round.
                    found = static_cast<AtspiAccessible*>(g_object_ref(a.p));
                    continue;
                }
                // The window itself is exempt from both tests, so its children are looked at in
                // any case.
                if (a.p != window.p &&
                    (!atspi_state_set_contains(states.p, ATSPI_STATE_SHOWING) ||
                     atspi_state_set_contains(states.p, ATSPI_STATE_MANAGES_DESCENDANTS)))
                    continue;
                const int n = childCount(a.p);
                // Pushed from last to first, so that children 0, 1, 2 are popped as 0, 1, 2.
                for (int c = n - 1; c >= 0 && more(); --c)
                    if (AtspiAccessible* child = childAt(a.p, c))
                        todo.push_back(child);
            }
        }
    }
    // Put back before reportFocused, whose calls run under the usual limit.
    atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
    qCDebug(lcA11y) << "focus before listening:" << (found != nullptr ? "found" : "none") << "after"
                    << looked << "accessibles," << spent.elapsed() << "ms";
    if (found != nullptr) {
        // Takes over the reference kept for the found accessible and gives it back after the
        // report.
        Ref<AtspiAccessible> owner(found);
        reportFocused(found, -1, true);
    }
}

std::optional<AtspiFocusTracker::Program> AtspiFocusTracker::programOf(AtspiAccessible* source) {
    AtspiApplication* app = source->parent.app;
    const QByteArray bus = app != nullptr ? QByteArray(app->bus_name) : QByteArray();
    // Keyed by bus name, so the process id, toolkit and environment are fetched once per program.
    // An accessible without an application gets an empty key, which is never stored.
    const auto known = m_programs.constFind(bus);
    if (known != m_programs.constEnd())
        return *known;
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(source, &error);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt; // not known: asked again next time
    }
    Program program;
    // The process id tells this program's own windows apart; for them the toolkit and scale are
    // not looked up.
    program.own = pid == static_cast<guint>(getpid());
    if (!program.own) {
        gchar* name = atspi_accessible_get_toolkit_name(source, &error);
        if (error != nullptr) {
            g_error_free(error);
            error = nullptr;
        }
        // A failed toolkit query leaves an empty name here and does not stop the lookup;
        // toolkitScale still decides, from that and the environment.
        const QByteArray toolkit(name);
        g_free(name);
        program.scale = toolkitScale(toolkit, environmentOf(pid));
        if (program.scale != 1.0)
            qCInfo(lcA11y) << "program" << pid << "(" << toolkit
                           << ") reports logical pixels, scale" << program.scale;
    }
    if (!bus.isEmpty()) {
        // The table can reach 257 entries; the next new program empties it and is then alone in
        // it. Forgotten programs are asked again when needed.
        if (m_programs.size() > 256)
            m_programs.clear(); // programs come and go; the list must not grow for days
        m_programs.insert(bus, program);
    }
    return program;
}

void AtspiFocusTracker::report(const FocusReport& r) {
    // GTK tells each focus change twice.
    if (r.point == m_last.point && r.caretHeight == m_last.caretHeight && r.field == m_last.field &&
        m_lastAt.isValid() && m_lastAt.elapsed() < 100)
        return;
    // Only reports passed on are remembered, so the 100 ms run from the last one told, not from a
    // dropped repeat. focusChanged is not compared: a caret event at the same place soon after a
    // focus event is dropped as well.
    m_last = r;
    m_lastAt.start();
    tell(r);
}

// The switch is a property of the accessibility bus's launcher on the session bus, read and set
// through Qt's D-Bus library, which Qt's own platform code has loaded already.
std::optional<bool> AtspiFocusTracker::accessibilitySwitch() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLauncher, kLauncherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << kStatus << QStringLiteral("IsEnabled");
    // Blocks the caller for up to kSwitchTimeoutMs.
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kSwitchTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcA11y) << "cannot read the accessibility switch:" << reply.errorMessage();
        return std::nullopt;
    }
    // An empty argument list gives an invalid value here, which the type test below turns into no
    // answer.
    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
    // Anything but a real boolean is no answer, so that a caller can tell a switch that is off
    // from one that cannot be read.
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

bool AtspiFocusTracker::turnOnAccessibilitySwitch() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLauncher, kLauncherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Set"));
    // Set expects its value as a D-Bus variant; a bare bool would go out with the wrong signature.
    call << kStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kSwitchTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcA11y) << "cannot turn the accessibility switch on:" << reply.errorMessage();
        return false;
    }
    // switchChanged hears the launcher only while listening, so the news is told here too. While
    // listening it may come twice, and receivers must bear that.
    emit switchedOn();
    return true;
}

} // namespace platform
