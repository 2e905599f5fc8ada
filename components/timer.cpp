/*
 * Drives one repeating QTimer for a form component. Before start(), setEnabled() only records the
 * flag; start() then applies it by calling setEnabled() again.
 */
#include "timer.h"

TTimer::TTimer(QWidget* parent) : QWidget(parent) {
    publish("OnTimer", &OnTimer);
    hide();
    m_timer.setInterval(1000);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(this); });
}

void TTimer::setInterval(int ms) {
    m_timer.setInterval(ms);
}

void TTimer::setEnabled(bool on) {
    m_enabled = on;
    m_resting = false;
    if (!m_started)
        return;
    if (on && m_timer.interval() > 0)
        m_timer.start();
    else
        m_timer.stop();
}

void TTimer::start() {
    m_started = true;
    setEnabled(m_enabled);
}

void TTimer::rest() {
    m_resting = true;
    m_timer.stop();
}

void TTimer::wake() {
    if (!m_resting)
        return;
    m_resting = false;
    if (!m_started || !m_enabled || m_timer.interval() <= 0)
        return;
    m_timer.start();
    // Posted, so a rest() or a disabling that comes before delivery stops the timer, and the
    // active check drops this tick.
    QTimer::singleShot(0, this, [this] {
        if (m_timer.isActive())
            OnTimer(this);
    });
}

void TTimer::tickNow() {
    m_resting = false;
    if (!m_started || !m_enabled || m_timer.interval() <= 0 || m_tickPosted)
        return;
    m_tickPosted = true;
    m_timer.start();
    QTimer::singleShot(0, this, [this] {
        // Cleared before the handler runs, so that OnTimer may itself ask for another tick.
        m_tickPosted = false;
        if (m_timer.isActive())
            OnTimer(this);
    });
}

void TTimer::tickHere() {
    m_resting = false;
    if (!m_started || !m_enabled || m_timer.interval() <= 0)
        return;
    // Started before the handler, so that a stop made inside OnTimer holds.
    m_timer.start();
    OnTimer(this);
}
