#pragma once

#include <QString>
#include <QThread>

#include <functional>

namespace platform {

// A thread of its own for the part of a service that talks to another program (the
// accessibility bus, the speech server), so that the GUI thread never waits for it. The worker
// moves to the thread and is deleted there when the thread ends. The thread ends with its
// owner, or when the application goes, before what the worker uses of Qt goes; `stopping`
// tells the owner first, so that it sends its worker nothing more. A thread that is held by
// another program (a call into a library that waits for a server that never answers) is given
// a moment and then left to itself, so that its owner, and the program, can still go; its
// worker must then no longer reach the owner (`stopping` is the place to cut it off).
class WorkerThread {
public:
    explicit WorkerThread(const QString& name, std::function<void()> stopping = {});
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Moves `worker` (which has no parent) to the thread and starts the thread.
    template <class Worker> Worker* run(Worker* worker) {
        take(worker);
        return worker;
    }
    // Ends the thread and with it the worker; nothing where it has ended already.
    void stop();

    // How long stop() waits for a thread held by another program before it leaves it.
    static constexpr int kStopWaitMs = 2000;

private:
    void take(QObject* worker);

    QThread* m_thread; // owned, unless it had to be left running
    std::function<void()> m_stopping;
};

} // namespace platform
