#include "workerthread.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcThreads, "lupe.threads", QtWarningMsg)

// Threads that did not end in time: never deleted (a running QThread must not be), and kept
// reachable to the end of the process.
std::vector<QThread*>& leftRunning() {
    static auto* threads = new std::vector<QThread*>;
    return *threads;
}

// The threads that run now; made and ended on the GUI thread.
std::vector<WorkerThread*>& running() {
    static std::vector<WorkerThread*> threads;
    return threads;
}

void stopAll() {
    // Each stop takes its thread off the list.
    while (!running().empty())
        running().back()->stop();
}

} // namespace

WorkerThread::WorkerThread(const QString& name, std::function<void()> stopping)
    : m_thread(new QThread), m_stopping(std::move(stopping)) {
    m_thread->setObjectName(name);
}

WorkerThread::~WorkerThread() {
    stop();
    delete m_thread;
}

void WorkerThread::take(QObject* worker) {
    worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
    running().push_back(this);
    qAddPostRoutine(stopAll);
}

void WorkerThread::stop() {
    std::erase(running(), this);
    if (m_thread == nullptr || !m_thread->isRunning())
        return;
    if (m_stopping)
        m_stopping();
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(kStopWaitMs)))
        return;
    qCInfo(lcThreads) << "thread" << m_thread->objectName()
                      << "is held by another program; left running";
    leftRunning().push_back(std::exchange(m_thread, nullptr));
}

} // namespace platform
