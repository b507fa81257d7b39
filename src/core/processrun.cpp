#include "core/processrun.h"

#include "core/boundedoutput.h"

#include <QCoroFuture>

#include <atomic>
#include <memory>
#include <mutex>

namespace kestrune {

namespace {

// Shared by the run, the child's I/O thread (output, deadline) and the stop callback.
struct RunState
{
    explicit RunState(std::optional<qsizetype> limit) : standardOutput(limit), standardError(limit) {}

    // Takes the child out under the lock, so exactly one stop request signals it.
    void stop(bool byTimeLimit)
    {
        std::shared_ptr<ChildProcess> taken;
        {
            std::lock_guard guard(lock);
            (byTimeLimit ? timedOut : cancelled) = true;
            taken = std::move(child);
        }
        if (taken)
            taken->stopTree(std::chrono::milliseconds(0));
    }

    std::mutex lock; // guards child, cancelled and timedOut
    std::shared_ptr<ChildProcess> child;
    bool cancelled = false;
    bool timedOut = false;
    BoundedOutput standardOutput; // I/O thread until the run has finished
    BoundedOutput standardError;
};

} // namespace

QCoro::Task<std::expected<ProcessRunOutput, ProcessRunError>>
runProcess(ProcessLaunch launch, std::optional<QByteArray> input,
           std::optional<std::chrono::milliseconds> timeout, std::stop_token cancellation,
           std::optional<qsizetype> outputLimit)
{
    using Error = ProcessRunError;
    auto state = std::make_shared<RunState>(outputLimit);
    launch.standardInput = input ? ProcessLaunch::Channel::pipe : launch.standardInput;
    const ChildProcess::Handlers handlers{
        .output = [state](ProcessStream stream, QByteArrayView bytes) {
            (stream == ProcessStream::standardOutput ? state->standardOutput : state->standardError)
                .append(bytes);
        }};

    const auto started = std::chrono::steady_clock::now();
    std::stop_callback onStop(cancellation, [state] { state->stop(false); });
    std::optional<std::expected<std::shared_ptr<ChildProcess>, ProcessLaunchError>> launched;
    {
        // Starting under the lock closes the gap between the check and a running child: a stop
        // either comes first (nothing starts) or finds the child to stop.
        std::lock_guard guard(state->lock);
        if (!state->cancelled) {
            launched = ChildProcess::start(launch, handlers);
            if (*launched)
                state->child = **launched;
        }
    }
    if (!launched)
        co_return std::unexpected(Error{Error::Kind::cancelled});
    if (!*launched)
        co_return std::unexpected(Error{Error::Kind::launchFailed, launched->error()});
    const std::shared_ptr<ChildProcess> child = **launched;
    if (input) {
        child->write(*input);
        child->closeStandardInput();
    }
    if (timeout)
        child->setDeadline(*timeout, [state] { state->stop(true); });

    const ProcessExit exit = co_await child->finished();
    bool cancelled = false;
    bool timedOut = false;
    {
        std::lock_guard guard(state->lock);
        state->child.reset();
        cancelled = state->cancelled || cancellation.stop_requested();
        timedOut = state->timedOut;
    }
    if (timedOut)
        co_return std::unexpected(Error{Error::Kind::timedOut});
    if (cancelled)
        co_return std::unexpected(Error{Error::Kind::cancelled});
    co_return ProcessRunOutput{state->standardOutput.bytes(), state->standardError.bytes(), exit,
                               std::chrono::steady_clock::now() - started};
}

} // namespace kestrune
