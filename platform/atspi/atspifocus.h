#pragma once

#include "platform/focus.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QHash>

#include <optional>

struct _AtspiEvent;
struct _AtspiEventListener;
struct _AtspiAccessible;

namespace platform {

// The focus tracker on the AT-SPI accessibility bus (libatspi). Its events arrive through the
// GLib main context that Qt's event dispatcher runs, so it works only where Qt's dispatcher is the
// GLib one. Every synchronous call to the bus is bounded by a short timeout, so a program that
// hangs delays an event by that much at most and never the tick.
//
// Programs built on Chromium register on the bus but tell nothing until some client reads one of
// their objects: while listening, each program that registers is asked once for its
// application object's attributes, without waiting for the answer. Nothing more is sent, and
// nothing at all while no program starts.
class AtspiFocusTracker final : public FocusTracker {
    Q_OBJECT
public:
    AtspiFocusTracker();
    ~AtspiFocusTracker() override;

    bool available() override;
    QString unavailableReason() const override { return m_reason; }
    bool setListening(bool on) override;
    bool listening() const override { return m_listening; }
    std::optional<bool> accessibilitySwitch() override;
    bool turnOnAccessibilitySwitch() override;

private slots:
    // The registry's news of a program that came or went.
    void programsChanged(const QDBusMessage& message);
    // The accessibility switch's news.
    void switchChanged(const QDBusMessage& message);

private:
    // Wakes the programs on the bus and those that register later; stops doing so.
    void startWaking();
    void stopWaking();
    void wake(const QString& busName, const QString& path);
    void watchSwitch(bool on);

    // What is known of a program on the bus.
    struct Program {
        bool own = false;   // this program
        double scale = 1.0; // device pixels per reported pixel
    };

    static void onEvent(_AtspiEvent* event, void* self);
    void handle(const _AtspiEvent& event);
    // The program an accessible belongs to, or nothing where the bus cannot tell.
    std::optional<Program> programOf(_AtspiAccessible* source);
    // Reports the caret of a focused accessible (at `offset`, or where its text says when
    // negative), else its centre; `arrived` where the focus has just come to it.
    void reportFocused(_AtspiAccessible* source, int offset, bool arrived);
    // The keyboard focus that was there before listening began: the focused accessible of the
    // active window of another program, searched for once, within a short time.
    void reportCurrentFocus();
    void report(const FocusReport& r);

    std::optional<bool> m_available;
    QString m_reason;
    bool m_listening = false;
    _AtspiEventListener* m_listener = nullptr;
    QHash<QByteArray, Program> m_programs; // per application's bus name
    FocusReport m_last;
    QElapsedTimer m_lastAt;
    bool m_waking = false;
};

} // namespace platform
