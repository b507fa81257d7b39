#include "cli/kestrunetrackedprocesscontroller.h"

namespace kestrune {

std::optional<KestruneTrackedProcessController::Launch>
KestruneTrackedProcessController::launch(const std::function<Launch()> &start)
{
    std::lock_guard guard(m_lock);
    if (m_cancellationRequested)
        return std::nullopt;
    Launch launched = start();
    if (launched)
        m_process = *launched;
    return launched;
}

void KestruneTrackedProcessController::detach()
{
    std::lock_guard guard(m_lock);
    m_process.reset();
}

void KestruneTrackedProcessController::requestCancellation()
{
    request(false);
}

void KestruneTrackedProcessController::requestTimeout()
{
    request(true);
}

void KestruneTrackedProcessController::request(bool timeout)
{
    std::shared_ptr<ChildProcess> taken;
    {
        std::lock_guard guard(m_lock);
        m_cancellationRequested = true;
        m_timeoutRequested = m_timeoutRequested || timeout;
        taken = std::move(m_process);
    }
    if (taken)
        taken->stopTree(grace);
}

bool KestruneTrackedProcessController::cancellationRequested() const
{
    std::lock_guard guard(m_lock);
    return m_cancellationRequested;
}

bool KestruneTrackedProcessController::timeoutRequested() const
{
    std::lock_guard guard(m_lock);
    return m_timeoutRequested;
}

} // namespace kestrune
