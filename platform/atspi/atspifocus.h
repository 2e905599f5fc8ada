#pragma once

#include "platform/focus.h"
#include "platform/workerthread.h"

#include <QList>
#include <QMutex>
#include <QRect>

#include <optional>

namespace platform {

namespace atspi {
class FocusWorker;
}

// The focus tracker on the AT-SPI accessibility bus. Its client (atspi::Client) runs on a
// thread of its own with its own connection to the bus; nothing here waits for another program.
// Of the events that arrive, one query at a time is made, for the newest; what it finds is
// handed over here, where only the newest report waits to be told: a flood of events leaves
// one report behind, not a queue.
//
// Programs built on Chromium register on the bus but tell nothing until some client reads one of
// their objects: while listening, each program that registers is asked once for its
// application object's attributes. Nothing more is sent, and nothing at all while no program
// starts.
class AtspiFocusTracker final : public FocusTracker {
    Q_OBJECT
public:
    AtspiFocusTracker();
    ~AtspiFocusTracker() override;

    bool available() override;
    QString unavailableReason() const override { return m_reason; }
    bool setListening(bool on) override;
    bool listening() const override { return m_listening; }
    void readAccessibilitySwitch(QObject* context,
                                 std::function<void(std::optional<bool>)> done) override;
    void turnOnAccessibilitySwitch() override;

    // Called on the worker's thread: the newest report, to be told on this one.
    void post(const FocusReport& report);
    // Called on the worker's thread: whether there is an accessibility bus at all.
    void postReach(bool reached, const QString& why);

private:
    void deliver();
    void sendScreens();

    atspi::FocusWorker* m_worker = nullptr; // lives on m_thread
    WorkerThread m_thread;
    std::optional<bool> m_reached; // not known until the worker has tried
    QString m_reason;
    bool m_listening = false;

    QMutex m_mutex;
    std::optional<FocusReport> m_latest; // guarded by m_mutex
    bool m_posted = false;               // guarded by m_mutex
};

} // namespace platform
