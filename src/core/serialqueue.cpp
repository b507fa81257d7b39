#include "core/serialqueue.h"

#include <QCoreApplication>

#include <pthread.h>

#include <vector>

namespace kestrune {

namespace {

std::mutex processWideLock;

std::vector<SerialQueue *> &processWideQueues()
{
    static auto *const queues = new std::vector<SerialQueue *>;
    return *queues;
}

void drainProcessWideQueues()
{
    std::vector<SerialQueue *> queues;
    {
        std::lock_guard guard(processWideLock);
        queues = processWideQueues();
    }
    for (SerialQueue *queue : queues)
        queue->run([] {});
}

} // namespace

SerialQueue &SerialQueue::processWide(QString label)
{
    auto *const queue = new SerialQueue(std::move(label));
    std::lock_guard guard(processWideLock);
    if (processWideQueues().empty())
        qAddPostRoutine(drainProcessWideQueues);
    processWideQueues().push_back(queue);
    return *queue;
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_threadID;
}

void SerialQueue::enqueue(std::move_only_function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { loop(); });
            m_threadID = m_thread.get_id();
        }
    }
    m_wake.notify_one();
}

void SerialQueue::loop()
{
    // Thread names are limited to 15 bytes: keep the end of the label, the distinctive part.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(pthread_self(), name.constData());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
        if (m_work.empty())
            return;
        std::move_only_function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace kestrune
