// GLib's headers use "signals" as a name, which Qt defines as a keyword: they come first.
#include <atspi/atspi.h>

#include "atspifocus.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QLoggingCategory>
#include <QRect>
#include <QTimer>

#include <vector>

#include <unistd.h>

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

const char* const kFocusEvent = "object:state-changed:focused";
const char* const kCaretEvent = "object:text-caret-moved";

// A GLib object reference that is given back on every path.
template <class T> struct Ref {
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
    std::optional<QRect> out;
    if (error == nullptr && r != nullptr && (r->width > 0 || r->height > 0))
        out = QRect(r->x, r->y, r->width, r->height);
    g_free(r);
    if (error != nullptr)
        g_error_free(error);
    return out;
}

std::optional<QRect> characterRect(AtspiText* text, int offset) {
    GError* error = nullptr;
    AtspiRect* r = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &error);
    return takeRect(r, error);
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
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    return states && atspi_state_set_contains(states.p, state);
}

bool isFocused(AtspiAccessible* a) {
    return hasState(a, ATSPI_STATE_FOCUSED);
}

int childCount(AtspiAccessible* a) {
    GError* error = nullptr;
    const int n = atspi_accessible_get_child_count(a, &error);
    if (error != nullptr) {
        g_error_free(error);
        return 0;
    }
    return n;
}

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
    const QByteArray all = f.read(1 << 20);
    for (const QByteArray& entry : all.split('\0')) {
        const int eq = entry.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromLocal8Bit(entry.left(eq)),
                       QString::fromLocal8Bit(entry.mid(eq + 1)));
    }
    return env;
}

bool glibDispatcher() {
    auto* d = QAbstractEventDispatcher::instance(
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance()->thread() : nullptr);
    return d != nullptr && d->inherits("QEventDispatcherGlib");
}

} // namespace

AtspiFocusTracker::AtspiFocusTracker() = default;

AtspiFocusTracker::~AtspiFocusTracker() {
    setListening(false);
    if (m_listener != nullptr)
        g_object_unref(m_listener);
}

bool AtspiFocusTracker::available() {
    if (m_available)
        return *m_available;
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
    bool reached = init == 0 || init == 1;
    if (reached) {
        atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
        // Where no accessibility bus runs, libatspi may fall back to the session bus; the
        // registry answers only on a real one.
        Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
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
    if (on == m_listening)
        return true;
    if (on) {
        if (!available())
            return false;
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
            atspi_event_listener_deregister(m_listener, kFocusEvent, nullptr);
            return false;
        }
        m_listening = true;
        // Once the menu or key that turned it on is done.
        QTimer::singleShot(0, this, [this] {
            if (m_listening)
                reportCurrentFocus();
        });
        return true;
    }
    atspi_event_listener_deregister(m_listener, kFocusEvent, nullptr);
    atspi_event_listener_deregister(m_listener, kCaretEvent, nullptr);
    m_listening = false;
    return true;
}

void AtspiFocusTracker::onEvent(AtspiEvent* event, void* self) {
    // The event is ours to free.
    auto* tracker = static_cast<AtspiFocusTracker*>(self);
    if (tracker->m_listening && event->source != nullptr)
        tracker->handle(*event);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiFocusTracker::handle(const AtspiEvent& event) {
    AtspiAccessible* source = event.source;
    const bool focus = g_strcmp0(event.type, kFocusEvent) == 0;
    if (focus && event.detail1 != 1)
        return; // the focus left
    if (!focus && !isFocused(source))
        return; // a caret in a text that has no keyboard focus
    reportFocused(source, focus ? -1 : event.detail1);
}

void AtspiFocusTracker::reportFocused(AtspiAccessible* source, int offset) {
    const std::optional<Program> program = programOf(source);
    if (program && program->own)
        return;
    std::optional<QPoint> p;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(source));
    if (text) {
        if (offset < 0) {
            GError* error = nullptr;
            offset = atspi_text_get_caret_offset(text.p, &error);
            if (error != nullptr) {
                g_error_free(error);
                offset = -1;
            }
        }
        if (offset >= 0)
            p = caretPoint(source, offset);
    }
    if (!p)
        p = centrePoint(source);
    if (p)
        report(toDevicePixels(*p, program ? program->scale : 1.0));
}

void AtspiFocusTracker::reportCurrentFocus() {
    QElapsedTimer spent;
    spent.start();
    atspi_set_timeout(kSearchCallTimeoutMs, kStartupTimeoutMs);
    int looked = 0;
    const auto more = [&] { return spent.elapsed() < kSearchBudgetMs && looked < kSearchMaxNodes; };

    AtspiAccessible* found = nullptr;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    const int programs = desktop ? childCount(desktop.p) : 0;
    for (int i = 0; i < programs && found == nullptr && more(); ++i) {
        Ref<AtspiAccessible> app(childAt(desktop.p, i));
        ++looked;
        if (!app)
            continue;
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
                    found = static_cast<AtspiAccessible*>(g_object_ref(a.p));
                    continue;
                }
                if (a.p != window.p &&
                    (!atspi_state_set_contains(states.p, ATSPI_STATE_SHOWING) ||
                     atspi_state_set_contains(states.p, ATSPI_STATE_MANAGES_DESCENDANTS)))
                    continue;
                const int n = childCount(a.p);
                for (int c = n - 1; c >= 0 && more(); --c)
                    if (AtspiAccessible* child = childAt(a.p, c))
                        todo.push_back(child);
            }
        }
    }
    atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
    qCDebug(lcA11y) << "focus before listening:" << (found != nullptr ? "found" : "none") << "after"
                    << looked << "accessibles," << spent.elapsed() << "ms";
    if (found != nullptr) {
        Ref<AtspiAccessible> owner(found);
        reportFocused(found, -1);
    }
}

std::optional<AtspiFocusTracker::Program> AtspiFocusTracker::programOf(AtspiAccessible* source) {
    AtspiApplication* app = source->parent.app;
    const QByteArray bus = app != nullptr ? QByteArray(app->bus_name) : QByteArray();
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
    program.own = pid == static_cast<guint>(getpid());
    if (!program.own) {
        gchar* name = atspi_accessible_get_toolkit_name(source, &error);
        if (error != nullptr) {
            g_error_free(error);
            error = nullptr;
        }
        const QByteArray toolkit(name);
        g_free(name);
        program.scale = toolkitScale(toolkit, environmentOf(pid));
        if (program.scale != 1.0)
            qCInfo(lcA11y) << "program" << pid << "(" << toolkit
                           << ") reports logical pixels, scale" << program.scale;
    }
    if (!bus.isEmpty()) {
        if (m_programs.size() > 256)
            m_programs.clear(); // programs come and go; the list must not grow for days
        m_programs.insert(bus, program);
    }
    return program;
}

std::optional<QPoint> AtspiFocusTracker::caretPoint(AtspiAccessible* source, int offset) {
    Ref<AtspiText> text(atspi_accessible_get_text_iface(source));
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    const int count = atspi_text_get_character_count(text.p, &error);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    // The caret stands at the left edge of the character at its offset; at the end of a text
    // (where some toolkits answer an empty rectangle) at the right edge of the one before.
    if (offset < count) {
        if (const auto r = characterRect(text.p, offset))
            return r->topLeft();
    }
    if (offset > 0 && offset - 1 < count) {
        if (const auto r = characterRect(text.p, offset - 1))
            return QPoint(r->x() + r->width(), r->y());
    }
    // An empty text: where it begins.
    if (const auto r = widgetRect(source))
        return r->topLeft();
    return std::nullopt;
}

std::optional<QPoint> AtspiFocusTracker::centrePoint(AtspiAccessible* source) {
    if (const auto r = widgetRect(source))
        return QPoint(r->x() + r->width() / 2, r->y() + r->height() / 2);
    return std::nullopt;
}

void AtspiFocusTracker::report(QPoint p) {
    // GTK tells each focus change twice.
    if (p == m_last && m_lastAt.isValid() && m_lastAt.elapsed() < 100)
        return;
    m_last = p;
    m_lastAt.start();
    emit moved(p);
}

// The switch is a property of the accessibility bus's launcher on the session bus, read and set
// through Qt's D-Bus library, which Qt's own platform code has loaded already.
std::optional<bool> AtspiFocusTracker::accessibilitySwitch() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kSwitchTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcA11y) << "cannot read the accessibility switch:" << reply.errorMessage();
        return std::nullopt;
    }
    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

bool AtspiFocusTracker::turnOnAccessibilitySwitch() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kSwitchTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcA11y) << "cannot turn the accessibility switch on:" << reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace platform
