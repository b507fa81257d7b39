#include "agent/runtime/serialworkqueue.h"

#include <thread>
#include <utility>

namespace kestrune {

SerialWorkQueue &SerialWorkQueue::shared()
{
    // Never destroyed, so the detached thread never outlives its queue.
    static SerialWorkQueue *queue = new SerialWorkQueue;
    return *queue;
}

void SerialWorkQueue::post(std::function<void()> work)
{
    bool start = false;
    {
        std::lock_guard guard(m_lock);
        m_pending.push_back(std::move(work));
        start = !std::exchange(m_started, true);
    }
    if (start)
        std::thread([this] { run(); }).detach();
    else
        m_wake.notify_one();
}

void SerialWorkQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return !m_pending.empty(); });
            work = std::move(m_pending.front());
            m_pending.pop_front();
        }
        work();
    }
}

} // namespace kestrune
