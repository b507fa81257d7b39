#include "agent/runtime/agentprocesssnapshotsampler.h"

#include <condition_variable>
#include <thread>

namespace kestrune {

// The sampling loop's stop flag, shared by the sampler and its detached thread; the thread never
// keeps the sampler alive between samples.
struct AgentProcessSnapshotSampler::SamplingThread
{
    void cancel()
    {
        {
            std::lock_guard guard(lock);
            cancelled = true;
        }
        wake.notify_all();
    }

    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false;
};

void AgentProcessSnapshotSampler::Subscription::cancel()
{
    std::function<void()> taken;
    {
        std::lock_guard guard(m_lock);
        taken = std::exchange(m_cancellation, {});
    }
    if (taken)
        taken();
}

AgentProcessSnapshotSampler::AgentProcessSnapshotSampler(
    std::chrono::nanoseconds captureInterval, AgentProcessSnapshotProvider snapshotProvider)
    : m_captureInterval(captureInterval), m_snapshotProvider(std::move(snapshotProvider))
{
}

std::shared_ptr<AgentProcessSnapshotSampler>
AgentProcessSnapshotSampler::create(std::chrono::nanoseconds captureInterval,
                                    AgentProcessSnapshotProvider snapshotProvider)
{
    return std::shared_ptr<AgentProcessSnapshotSampler>(
        new AgentProcessSnapshotSampler(captureInterval, std::move(snapshotProvider)));
}

std::shared_ptr<AgentProcessSnapshotSampler> AgentProcessSnapshotSampler::processWide()
{
    static const std::shared_ptr<AgentProcessSnapshotSampler> sampler =
        create(std::chrono::milliseconds(100), [] {
            return std::optional(
                AgentProcessTable::readProcessTable().value_or(AgentProcessRecords()));
        });
    return sampler;
}

AgentProcessSnapshotSampler::~AgentProcessSnapshotSampler()
{
    if (m_samplingTask)
        m_samplingTask->cancel();
}

std::unique_ptr<AgentProcessSnapshotSampler::Subscription>
AgentProcessSnapshotSampler::subscribe(Handler handler)
{
    const QUuid id = QUuid::createUuid();
    bool hadTask = false;
    {
        std::lock_guard guard(m_lock);
        m_subscribers.insert(id, std::move(handler));
        hadTask = m_samplingTask != nullptr;
    }
    captureAndPublish();
    if (!hadTask)
        startSamplingTaskIfNeeded();
    return std::make_unique<Subscription>(
        [weak = weak_from_this(), id] {
            if (const std::shared_ptr<AgentProcessSnapshotSampler> sampler = weak.lock())
                sampler->unsubscribe(id);
        });
}

void AgentProcessSnapshotSampler::captureNowIfSubscribed()
{
    bool anyone = false;
    {
        std::lock_guard guard(m_lock);
        anyone = !m_subscribers.isEmpty();
    }
    if (anyone)
        captureAndPublish();
}

void AgentProcessSnapshotSampler::captureAndPublish()
{
    const auto table = std::make_shared<const AgentProcessTable>(
        m_snapshotProvider().value_or(AgentProcessRecords()));
    QList<Handler> handlers;
    {
        std::lock_guard guard(m_lock);
        handlers = m_subscribers.values();
    }
    for (const Handler &handler : std::as_const(handlers))
        handler(table);
}

void AgentProcessSnapshotSampler::startSamplingTaskIfNeeded()
{
    auto task = std::make_shared<SamplingThread>();
    {
        std::lock_guard guard(m_lock);
        if (m_subscribers.isEmpty() || m_samplingTask)
            return;
        m_samplingTask = task;
    }
    // Detached, so that a subscription ended on the sampling thread itself (or under a lock a
    // handler waits for) never has to join it.
    std::thread([weak = weak_from_this(), task, interval = m_captureInterval] {
        for (;;) {
            {
                std::unique_lock guard(task->lock);
                if (task->wake.wait_for(guard, interval, [&] { return task->cancelled; }))
                    return;
            }
            const std::shared_ptr<AgentProcessSnapshotSampler> sampler = weak.lock();
            if (!sampler)
                return;
            sampler->captureAndPublish();
        }
    }).detach();
}

void AgentProcessSnapshotSampler::unsubscribe(const QUuid &id)
{
    std::shared_ptr<SamplingThread> taken;
    {
        std::lock_guard guard(m_lock);
        m_subscribers.remove(id);
        if (m_subscribers.isEmpty())
            taken = std::exchange(m_samplingTask, nullptr);
    }
    if (taken)
        taken->cancel();
}

} // namespace kestrune
