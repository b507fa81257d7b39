#pragma once

#include "agent/runtime/agentprocesstable.h"

#include <QHash>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune {

// Samples the whole process table at a fixed rate and hands each sample to every subscriber.
// A sampling thread exists exactly while there are subscribers, so one read serves every agent
// and nothing is read while no agent is tracked. Own it through std::shared_ptr (create()).
// Any thread; handlers run outside the lock, on the subscribing thread for the first sample and
// on the sampling thread afterwards.
class AgentProcessSnapshotSampler
    : public std::enable_shared_from_this<AgentProcessSnapshotSampler>
{
public:
    using Handler = std::function<void(const std::shared_ptr<const AgentProcessTable> &)>;

    // Ends a subscription once, when cancelled or destroyed; does not keep the sampler alive.
    class Subscription
    {
    public:
        explicit Subscription(std::function<void()> cancellation)
            : m_cancellation(std::move(cancellation)) {}
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { cancel(); }

        void cancel();

    private:
        std::mutex m_lock;
        std::function<void()> m_cancellation;
    };

    static std::shared_ptr<AgentProcessSnapshotSampler>
    create(std::chrono::nanoseconds captureInterval,
           AgentProcessSnapshotProvider snapshotProvider);
    // The application's one sampler: every 100 ms from /proc, an unreadable table read as empty.
    static std::shared_ptr<AgentProcessSnapshotSampler> processWide();

    ~AgentProcessSnapshotSampler();

    // Calls `handler` with a fresh sample before returning (every subscriber gets that sample),
    // then with every later one until the subscription ends.
    std::unique_ptr<Subscription> subscribe(Handler handler);
    // Samples and publishes at once, on the calling thread, when anyone is subscribed.
    void captureNowIfSubscribed();

private:
    struct SamplingThread;

    AgentProcessSnapshotSampler(std::chrono::nanoseconds captureInterval,
                                AgentProcessSnapshotProvider snapshotProvider);

    void unsubscribe(const QUuid &id);
    void captureAndPublish();
    void startSamplingTaskIfNeeded();

    const std::chrono::nanoseconds m_captureInterval;
    const AgentProcessSnapshotProvider m_snapshotProvider;

    std::mutex m_lock; // guards the fields below
    QHash<QUuid, Handler> m_subscribers;
    std::shared_ptr<SamplingThread> m_samplingTask;
};

} // namespace kestrune
