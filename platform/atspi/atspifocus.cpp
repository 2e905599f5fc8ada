// GLib's headers use "signals" as a name, which Qt defines as a keyword: they come first.
#include <atspi/atspi.h>
#include <gio/gio.h>

#include "atspifocus.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRect>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcA11y, "lupe.a11y", QtWarningMsg)

namespace platform {

namespace {

// The longest a synchronous call to a program may take, and to one that has just started.
constexpr int kCallTimeoutMs = 250;
constexpr int kStartupTimeoutMs = 1000;
// The desktop's accessibility switch is asked about on the session bus.
constexpr int kSwitchTimeoutMs = 1000;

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

bool isFocused(AtspiAccessible* a) {
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    return states && atspi_state_set_contains(states.p, ATSPI_STATE_FOCUSED);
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
        m_reason = tr("Die Ereignisschleife dieses Programms kann die Meldungen der "
                      "Barrierefreiheit nicht empfangen (QT_NO_GLIB ist gesetzt).");
        qCInfo(lcA11y) << "no GLib event dispatcher: following the keyboard focus is off";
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
        m_reason = tr("Der Bus der Barrierefreiheit (AT-SPI) ist nicht erreichbar. Ohne ihn "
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
    if (fromThisProgram(source))
        return;
    std::optional<QPoint> p;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(source));
    if (text) {
        int offset = event.detail1;
        if (focus) {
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
        report(*p);
}

bool AtspiFocusTracker::fromThisProgram(AtspiAccessible* source) {
    AtspiApplication* app = source->parent.app;
    const QByteArray bus = app != nullptr ? QByteArray(app->bus_name) : QByteArray();
    const auto known = m_ownBusNames.constFind(bus);
    if (known != m_ownBusNames.constEnd())
        return *known;
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(source, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false; // not known: asked again next time
    }
    const bool own = pid == static_cast<guint>(getpid());
    if (!bus.isEmpty()) {
        if (m_ownBusNames.size() > 256)
            m_ownBusNames.clear(); // programs come and go; the list must not grow for days
        m_ownBusNames.insert(bus, own);
    }
    return own;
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

std::optional<bool> AtspiFocusTracker::accessibilitySwitch() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return std::nullopt;
    }
    Ref<GDBusConnection> owner(bus);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kSwitchTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        qCInfo(lcA11y) << "cannot read the accessibility switch:"
                       << (error != nullptr ? error->message : "");
        if (error != nullptr)
            g_error_free(error);
        return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<bool> on;
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        on = g_variant_get_boolean(value) != FALSE;
    if (value != nullptr)
        g_variant_unref(value);
    g_variant_unref(reply);
    return on;
}

bool AtspiFocusTracker::turnOnAccessibilitySwitch() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return false;
    }
    Ref<GDBusConnection> owner(bus);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kSwitchTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        qCInfo(lcA11y) << "cannot turn the accessibility switch on:"
                       << (error != nullptr ? error->message : "");
        if (error != nullptr)
            g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace platform
