#include "chat/contextprobeprocesshandle.h"

#include <csignal>
#include <utility>

namespace kestrune {

bool ContextProbeProcessHandle::adopt(std::shared_ptr<ChildProcess> process)
{
    std::lock_guard lock(m_lock);
    if (m_isCancelled)
        return false;
    m_process = std::move(process);
    return true;
}

void ContextProbeProcessHandle::cancel()
{
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard lock(m_lock);
        m_isCancelled = true;
        process = std::exchange(m_process, nullptr);
    }
    // Signals go through the child's pidfd, so a child that has already ended is never confused
    // with a later process of the same number.
    if (process)
        process->signal(SIGTERM);
}

} // namespace kestrune
