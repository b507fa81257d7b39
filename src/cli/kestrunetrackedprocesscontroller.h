#pragma once

#include "core/childprocess.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// Holds the child of one tracked run or interactive session and stops it with its process tree
// from any thread: SIGTERM, up to 0.2 s of grace, then SIGKILL (blocking the requesting thread
// for up to about 0.4 s). Records why it stopped. Its lock guards the child and the flags; the
// signalling happens outside it, so only the first stop request finds the child.
class KestruneTrackedProcessController
{
public:
    using Launch = std::expected<std::shared_ptr<ChildProcess>, ProcessLaunchError>;

    static constexpr std::chrono::milliseconds grace{200};

    // Runs `start` under the lock and holds the child it starts, unless a stop was requested
    // before; then nothing is started and none is returned.
    std::optional<Launch> launch(const std::function<Launch()> &start);
    // Lets go of the child once the run is over.
    void detach();

    void requestCancellation();
    // Sets both flags.
    void requestTimeout();

    bool cancellationRequested() const;
    bool timeoutRequested() const;

private:
    void request(bool timeout);

    mutable std::mutex m_lock;
    std::shared_ptr<ChildProcess> m_process;
    bool m_cancellationRequested = false;
    bool m_timeoutRequested = false;
};

} // namespace kestrune
