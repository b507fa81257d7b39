#include "agent/runtime/agentterminationbarrier.h"

namespace kestrune {

AgentTerminationBarrier::AgentTerminationBarrier() : m_state(std::make_shared<State>()) {}

void AgentTerminationBarrier::begin()
{
    std::lock_guard guard(m_state->lock);
    ++m_state->pending;
}

void AgentTerminationBarrier::track(std::shared_ptr<AgentTerminationAwaiting> awaiting)
{
    {
        std::lock_guard guard(m_state->lock);
        ++m_state->pending;
    }
    // Held weakly: the continuation lives in the object's own future, so a strong hold would
    // keep an object that is dropped without finishing alive for good.
    const auto done = [state = m_state, weak = std::weak_ptr(awaiting)] {
        const std::shared_ptr<AgentTerminationAwaiting> object = weak.lock();
        state->complete(object ? object->terminationFailure() : std::nullopt);
    };
    // then() runs only for a finished future, onCanceled() only for an abandoned one: exactly
    // one of them completes the termination.
    awaiting->waitForTermination().then(QtFuture::Launch::Sync, done).onCanceled(done);
}

void AgentTerminationBarrier::complete(std::optional<AgentTerminationFailure> failure)
{
    m_state->complete(failure);
}

std::function<void(std::optional<AgentTerminationFailure>)>
AgentTerminationBarrier::completer() const
{
    return [state = m_state](std::optional<AgentTerminationFailure> failure) {
        state->complete(failure);
    };
}

void AgentTerminationBarrier::State::complete(std::optional<AgentTerminationFailure> failed)
{
    std::vector<QPromise<void>> released;
    {
        std::lock_guard guard(lock);
        if (pending == 0)
            return;
        if (failed)
            failure = failed;
        if (--pending == 0)
            released = std::exchange(waiters, {});
    }
    for (QPromise<void> &waiter : released)
        waiter.finish();
}

QFuture<void> AgentTerminationBarrier::wait()
{
    std::lock_guard guard(m_state->lock);
    if (m_state->pending == 0)
        return QtFuture::makeReadyFuture();
    QPromise<void> &waiter = m_state->waiters.emplace_back();
    waiter.start();
    return waiter.future();
}

std::optional<AgentTerminationFailure> AgentTerminationBarrier::recordedFailure() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->failure;
}

} // namespace kestrune
