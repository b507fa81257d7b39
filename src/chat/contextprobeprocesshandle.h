#pragma once

#include "core/childprocess.h"

#include <memory>
#include <mutex>

namespace kestrune {

// Lets a context-size probe, which runs the agent tool as its own child process, be cancelled from
// any thread before or after that process exists. adopt() and cancel() may race: either the
// process is adopted and later terminated by cancel(), or adopt() returns false and the caller
// terminates it itself. Both fields are guarded by one mutex, never held while terminating.
class ContextProbeProcessHandle
{
public:
    // Takes a started process; false when cancel() came first (nothing is stored then).
    bool adopt(std::shared_ptr<ChildProcess> process);

    // Marks the handle cancelled and sends the adopted process, if any, SIGTERM. A second call
    // does nothing more.
    void cancel();

private:
    std::mutex m_lock;
    std::shared_ptr<ChildProcess> m_process;
    bool m_isCancelled = false;
};

} // namespace kestrune
