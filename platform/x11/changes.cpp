#include "changes.h"

#include "motionfeed.h"

#include <QCoreApplication>

#include <xcb/xinput.h>

namespace platform::x11 {

Changes::Changes(Connection& x, Pointer& pointer) : m_x(x), m_pointer(pointer) {
    if (x.ok() && x.extensions().damage) {
        m_damage = xcb_generate_id(x.get());
        xcb_damage_create(x.get(), m_damage, x.root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
        m_answered = xcb_generate_id(x.get());
        xcb_xfixes_create_region(x.get(), m_answered, 0, nullptr);
    }
    x.listen(this);
    m_screenPace.setSingleShot(true);
    QObject::connect(&m_screenPace, &QTimer::timeout, &m_context, [this] { check(); });
    m_warpCheck.setInterval(2000);
    m_warpCheck.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_warpCheck, &QTimer::timeout, &m_context, [this] {
        const auto now = m_pointer.position();
        if (now && *now != m_pointerAtStart)
            m_pointerMoved = true;
        // The events that came before the reply wait in the connection's queue, where the
        // event loop's watch on its socket does not see them.
        m_x.readEvents();
        check();
    });
}

Changes::~Changes() {
    m_feed.reset();
    m_moved = nullptr;
    m_x.readFromLoop(&m_moved, false);
    stop();
    m_x.unlisten(this);
    if (m_damage != 0 && m_x.ok()) {
        xcb_damage_destroy(m_x.get(), m_damage);
        xcb_xfixes_destroy_region(m_x.get(), m_answered);
        xcb_flush(m_x.get());
    }
}

void Changes::event(const xcb_generic_event_t& ev) {
    const uint8_t type = ev.response_type & 0x7F;
    const Connection::Extensions& ext = m_x.extensions();
    if (m_damage != 0 && type == ext.damageEventBase + XCB_DAMAGE_NOTIFY) {
        const auto& d = reinterpret_cast<const xcb_damage_notify_event_t&>(ev);
        m_damaged |= QRect(d.area.x, d.area.y, d.area.width, d.area.height);
    } else if (ext.xinput && type == XCB_GE_GENERIC &&
               reinterpret_cast<const xcb_ge_generic_event_t&>(ev).extension == ext.xinputOpcode) {
        m_pointerMoved = true; // raw motion is all that is selected
        if (m_moved)
            m_moved();
    }
    check();
}

bool Changes::changed(const QRect& rect) {
    m_sinceLook.start();
    if (!m_x.ok() || m_damage == 0)
        return true;
    m_x.readEvents();
    xcb_connection_t* conn = m_x.get();
    if (layoutChanged()) {
        // Nothing known yet, or the layout changed: the copy that follows sees everything.
        xcb_damage_subtract(conn, m_damage, XCB_NONE, XCB_NONE);
        xcb_flush(conn);
        m_damaged = QRect();
        m_first = false;
        m_layoutSeen = m_x.layoutChanges();
        return true;
    }
    if (m_damaged.isEmpty())
        return false;
    const bool touched = m_damaged.intersects(rect);
    // Take back what was reported, and only that: whatever is drawn outside it from now on
    // grows the damage again and is reported anew, and what is drawn inside it before the
    // server takes it back is seen by the copy that follows a true answer. Sent at once, so
    // the server takes it back before anything that other clients draw much later.
    const xcb_rectangle_t box{
        static_cast<int16_t>(m_damaged.x()), static_cast<int16_t>(m_damaged.y()),
        static_cast<uint16_t>(m_damaged.width()), static_cast<uint16_t>(m_damaged.height())};
    xcb_xfixes_set_region(conn, m_answered, 1, &box);
    xcb_damage_subtract(conn, m_damage, m_answered, XCB_NONE);
    xcb_flush(conn);
    m_damaged = QRect();
    return touched;
}

void Changes::selectRawMotion(bool on) {
    if (!m_x.extensions().xinput || on == m_rawMotion || !m_x.ok())
        return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } m{{XCB_INPUT_DEVICE_ALL, 1}, on ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u};
    xcb_input_xi_select_events(m_x.get(), m_x.root(), 1, &m.head);
    xcb_flush(m_x.get());
    m_rawMotion = on;
}

bool Changes::start(const QRect& rect, QPoint pointer, std::function<void()> wake) {
    stop();
    if (!m_x.ok() || !watches() || QCoreApplication::instance() == nullptr)
        return false;
    m_x.readEvents();
    m_pointerMoved = false;
    selectRawMotion(true);
    m_wake = std::move(wake);
    m_rect = rect;
    m_pointerAtStart = pointer;
    // A motion between the caller's look at the pointer and the selection sent no raw event:
    // this round trip, after the selection, sees it.
    const auto now = m_pointer.position();
    if (!now || *now != pointer)
        m_pointerMoved = true;
    m_x.readEvents(); // what came before the reply: the loop's watch does not see it
    m_x.readFromLoop(this, true);
    m_warpCheck.start();
    check();
    return true;
}

void Changes::stop() {
    ++m_generation;
    m_wake = nullptr;
    m_x.readFromLoop(this, false);
    m_warpCheck.stop();
    m_screenPace.stop();
    selectRawMotion(static_cast<bool>(m_moved));
}

bool Changes::followMotion(std::function<void()> moved, int paceMs) {
    if (!m_x.ok() || !m_x.extensions().xinput || QCoreApplication::instance() == nullptr)
        return false;
    m_moved = nullptr;
    m_feed.reset();
    if (moved) {
        // The motions come on a connection of their own where one can be had; else on this
        // one, read from the loop with everything else it carries.
        m_feed = std::make_unique<MotionFeed>(moved, paceMs);
        if (!m_feed->ok()) {
            m_feed.reset();
            m_moved = std::move(moved);
        }
    }
    selectRawMotion(static_cast<bool>(m_moved) || static_cast<bool>(m_wake));
    m_x.readFromLoop(&m_moved, static_cast<bool>(m_moved));
    return true;
}

void Changes::check() {
    if (!m_wake)
        return;
    const bool touched = !m_damaged.isEmpty() && (m_rect.isEmpty() || m_damaged.intersects(m_rect));
    const bool layout = layoutChanged();
    if (!m_pointerMoved && !layout && !touched && m_x.ok())
        return;
    if (!m_pointerMoved && !layout && m_x.ok() && m_sinceLook.isValid()) {
        // Only the pixels: at the tick's pace (the pointer and the layout still wake at once).
        const qint64 wait = kScreenPaceMs - m_sinceLook.elapsed();
        if (wait > 0) {
            if (!m_screenPace.isActive())
                m_screenPace.start(static_cast<int>(wait));
            return;
        }
    }
    qCDebug(lcPlatform) << "rest ends:" << (m_pointerMoved ? "pointer moved" : "")
                        << (layout ? "layout changed" : "") << (touched ? "screen changed" : "");
    std::function<void()> wake = std::move(m_wake);
    stop();
    // Never from inside the caller's own call: the wake comes from the event loop.
    QTimer::singleShot(0, &m_context, [this, wake = std::move(wake), generation = m_generation] {
        if (m_generation == generation)
            wake();
    });
}

} // namespace platform::x11
