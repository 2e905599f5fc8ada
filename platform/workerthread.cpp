#include "workerthread.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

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
    : m_stopping(std::move(stopping)) {
    m_thread.setObjectName(name);
}

WorkerThread::~WorkerThread() {
    stop();
}

void WorkerThread::take(QObject* worker) {
    worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread.start();
    running().push_back(this);
    qAddPostRoutine(stopAll);
}

void WorkerThread::stop() {
    std::erase(running(), this);
    if (!m_thread.isRunning())
        return;
    if (m_stopping)
        m_stopping();
    m_thread.quit();
    m_thread.wait();
}

} // namespace platform
