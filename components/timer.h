#pragma once

#include "events.h"

#include <QTimer>
#include <QWidget>

// A timer component. It sits in a form description like a control but is never shown.
class TTimer : public QWidget, public TEventHost {
    Q_OBJECT
    Q_PROPERTY(int Interval READ Interval WRITE setInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
public:
    explicit TTimer(QWidget* parent = nullptr);

    int Interval() const { return m_timer.interval(); }
    void setInterval(int ms);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);

    // Starts the ticks if the timer is enabled (the form does this once it is loaded).
    void start();

    // Resting: no ticks until wake(), Enabled unchanged. wake() ticks at once, from the event
    // loop, and then every Interval again. Enabling the timer ends a rest too.
    void rest();
    void wake();
    bool resting() const { return m_resting; }
    // A tick at once, from the event loop (one for all asked before it comes), and then every
    // Interval again; ends a rest. Nothing while the timer is disabled.
    void tickNow();
    // The same, but the tick runs within this call: for callers that the event loop itself
    // calls (a socket's or a timer's handler), never from within a tick.
    void tickHere();

    TNotifyEvent OnTimer;

private:
    QTimer m_timer;
    bool m_enabled = true;
    bool m_started = false;
    bool m_resting = false;
    bool m_tickPosted = false;
};
