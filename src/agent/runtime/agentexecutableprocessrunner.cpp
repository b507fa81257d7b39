#include "agent/runtime/agentexecutableprocessrunner.h"

#include "core/childprocess.h"
#include "core/utf8.h"

#include <QCoroFuture>

#include <csignal>
#include <memory>
#include <mutex>

namespace kestrune {

using namespace std::chrono_literals;

static constexpr auto terminateGrace = 250ms;
static constexpr auto killGrace = 1000ms;
static constexpr auto outputGrace = 250ms;

namespace {

// Shared by the run and the child's I/O thread, where every step after the start happens.
struct RunState
{
    void deliver()
    {
        AgentExecutableProcessResult result;
        {
            std::lock_guard guard(lock);
            if (delivered)
                return;
            delivered = true;
            result = {Utf8::decode(out), Utf8::decode(err), status.value_or(-1), timedOut};
        }
        promise.addResult(result);
        promise.finish();
    }

    bool hasEnded()
    {
        std::lock_guard guard(lock);
        return status.has_value();
    }

    std::mutex lock; // guards the fields below
    QByteArray out;
    QByteArray err;
    std::optional<qint32> status;
    bool timedOut = false;
    bool delivered = false;
    std::weak_ptr<ChildProcess> child;
    QPromise<AgentExecutableProcessResult> promise;
};

void collectRemainingOutput(const std::shared_ptr<ChildProcess> &child,
                            const std::shared_ptr<RunState> &state)
{
    child->setDeadline(outputGrace, [state] { state->deliver(); });
}

void escalate(const std::shared_ptr<ChildProcess> &child, const std::shared_ptr<RunState> &state)
{
    {
        std::lock_guard guard(state->lock);
        if (state->status)
            return;
        state->timedOut = true;
    }
    child->signal(SIGTERM);
    child->setDeadline(terminateGrace, [weak = std::weak_ptr(child), state] {
        const std::shared_ptr<ChildProcess> child = weak.lock();
        if (!child || state->hasEnded())
            return;
        child->signal(SIGKILL);
        child->setDeadline(killGrace, [weak, state] {
            if (const std::shared_ptr<ChildProcess> child = weak.lock();
                child && !state->hasEnded())
                child->signal(SIGKILL);
            state->deliver(); // with -1 when the end was never reported
        });
    });
}

} // namespace

QCoro::Task<AgentExecutableProcessResult> AgentExecutableProcessRunner::run(
    AgentExecutableProcessInvocation invocation, std::stop_token cancellation)
{
    auto state = std::make_shared<RunState>();
    state->promise.start();
    QFuture<AgentExecutableProcessResult> done = state->promise.future();

    ProcessLaunch launch;
    launch.program = invocation.executablePath;
    launch.arguments = invocation.arguments;
    launch.environment = invocation.environment;
    launch.standardInput = ProcessLaunch::Channel::null;
    // A session of its own, so an interactive login shell cannot take the terminal.
    launch.grouping = ProcessLaunch::Grouping::newSession;
    ChildProcess::Handlers handlers{
        .output =
            [state](ProcessStream stream, QByteArrayView bytes) {
                std::lock_guard guard(state->lock);
                (stream == ProcessStream::standardOutput ? state->out : state->err).append(bytes);
            },
        .exited =
            [state](const ProcessExit &exit) {
                std::shared_ptr<ChildProcess> child;
                {
                    std::lock_guard guard(state->lock);
                    state->status = exit.code;
                    child = state->child.lock();
                }
                if (child)
                    collectRemainingOutput(child, state);
            },
        .finished = [state](const ProcessExit &) { state->deliver(); },
    };
    auto started = ChildProcess::start(launch, std::move(handlers));
    if (!started)
        co_return AgentExecutableProcessResult{{}, started.error().description(), -1, false};
    const std::shared_ptr<ChildProcess> child = *started;
    bool endedAlready = false;
    {
        std::lock_guard guard(state->lock);
        state->child = child;
        endedAlready = state->status.has_value();
    }
    if (endedAlready) {
        collectRemainingOutput(child, state);
    } else {
        const auto limit =
            std::chrono::milliseconds(qint64(std::max(0.0, invocation.timeout) * 1000));
        child->setDeadline(limit, [weak = std::weak_ptr(child), state] {
            if (const std::shared_ptr<ChildProcess> child = weak.lock())
                escalate(child, state);
        });
    }
    std::stop_callback onCancel(cancellation, [child, state] {
        if (state->hasEnded())
            return;
        child->signal(SIGTERM);
        child->signal(SIGKILL);
        collectRemainingOutput(child, state);
    });
    co_return co_await done;
}

} // namespace kestrune
