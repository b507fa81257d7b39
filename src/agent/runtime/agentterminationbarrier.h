#pragma once

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrune {

enum class AgentTerminationFailure { timedOut };

// Something whose termination can be awaited: a process runtime or a backend. Every
// implementation forwards both members to its AgentTerminationBarrier.
class AgentTerminationAwaiting
{
public:
    virtual ~AgentTerminationAwaiting() = default;
    virtual std::optional<AgentTerminationFailure> terminationFailure() const = 0;
    // Finishes once every termination begun so far has completed.
    virtual QFuture<void> waitForTermination() = 0;
};

// Counts the terminations an owner has begun and releases every waiter when the last one
// completes; remembers for good whether any of them timed out. Any thread; waiters are released
// outside the lock, in arrival order.
class AgentTerminationBarrier
{
public:
    AgentTerminationBarrier();
    AgentTerminationBarrier(const AgentTerminationBarrier &) = delete;
    AgentTerminationBarrier &operator=(const AgentTerminationBarrier &) = delete;

    // One termination that the owner completes itself with complete().
    void begin();
    // One termination that completes when `awaiting` has terminated, with its failure.
    void track(std::shared_ptr<AgentTerminationAwaiting> awaiting);
    // Completes one registered termination; ignored when none is pending.
    void complete(std::optional<AgentTerminationFailure> failure);
    // complete() as a function that stays valid after the barrier is gone, for terminations
    // that finish on another thread.
    std::function<void(std::optional<AgentTerminationFailure>)> completer() const;
    // Finishes when nothing is pending (at once when nothing is).
    QFuture<void> wait();
    std::optional<AgentTerminationFailure> recordedFailure() const;

private:
    struct State
    {
        void complete(std::optional<AgentTerminationFailure> failure);

        mutable std::mutex lock; // guards the fields below
        int pending = 0;
        std::optional<AgentTerminationFailure> failure;
        std::vector<QPromise<void>> waiters;
    };

    // Shared with tracked terminations, which may complete after the owner is gone.
    const std::shared_ptr<State> m_state;
};

} // namespace kestrune
