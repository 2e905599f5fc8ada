#pragma once

#include "connection.h"
#include "pointer.h"

#include "../screen.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <functional>
#include <memory>

namespace platform::x11 {

class MotionFeed;

// What changed on the screen, from DAMAGE on the root window (as the bounding box the server
// reports), and the watch that lets the view rest: it wakes on XInput 2 raw motion (selected
// only while it waits, so a moving pointer sends nothing while the view ticks), on DAMAGE
// touching the watched rectangle, and on a layout change; a pointer warped by another program
// sends no raw motion and is seen within two seconds. A change of the pixels alone wakes no sooner
// than kScreenPaceMs after the last look (changed()): the server reports a bounding box, which a
// busy program and the view's own drawing can spread over the watched rectangle while its pixels
// stay the same, and the view would otherwise tick at every drawing of that program.
class Changes final : public EventListener, public ScreenWatch {
public:
    Changes(Connection& x, Pointer& pointer);
    ~Changes();
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    // The view's own tick: a change of the screen shows no later than at it.
    static constexpr int kScreenPaceMs = 150;

    // Whether changed() tells anything (else it answers true always).
    bool tells() const { return m_damage != 0; }
    // Whether start() can ever wait.
    bool watches() const { return tells() && m_x.extensions().xinput; }

    // True when something drawn since the previous call touches `rect` (or may: the server
    // reports a bounding box), and at the first call and after a layout change. What was
    // reported is taken back, and only that: whatever is drawn meanwhile is reported anew.
    bool changed(const QRect& rect);

    bool start(const QRect& rect, QPoint pointer, std::function<void()> wake) override;
    void stop() override;

    // Calls `moved` at each raw motion while it is set, also while the view ticks (through a
    // connection of its own, so that nothing else wakes the loop meanwhile, and then at most
    // once every `paceMs`: see MotionFeed); an empty one ends it. False without XInput 2.
    bool followMotion(std::function<void()> moved, int paceMs);

    void event(const xcb_generic_event_t& ev) override;

private:
    bool layoutChanged() const { return m_first || m_layoutSeen != m_x.layoutChanges(); }
    void check();
    void selectRawMotion(bool on);

    Connection& m_x;
    Pointer& m_pointer;
    xcb_damage_damage_t m_damage = 0;
    xcb_xfixes_region_t m_answered = 0; // takes back what was reported
    QRect m_damaged;
    bool m_first = true;
    quint64 m_layoutSeen = 0;
    bool m_rawMotion = false;
    bool m_pointerMoved = false;

    std::function<void()> m_wake;
    std::function<void()> m_moved; // the motions read here, where no feed of their own runs
    std::unique_ptr<MotionFeed> m_feed;
    QRect m_rect;
    QPoint m_pointerAtStart;
    QTimer m_warpCheck;
    QTimer m_screenPace;       // a change of the pixels waits for it
    QElapsedTimer m_sinceLook; // since the last changed()
    quint64 m_generation = 0;  // a wake posted for an earlier watch is dropped
    QObject m_context;         // the wakes posted go with it
};

} // namespace platform::x11
