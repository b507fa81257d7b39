#include "chat/contextprobeprocesshandle.h"
#include "support/testsupport.h"

#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <thread>

using namespace kestrune;
using namespace Qt::StringLiterals;

static std::shared_ptr<ChildProcess> startSleeper()
{
    ProcessLaunch launch;
    launch.program = QStandardPaths::findExecutable(u"sleep"_s);
    launch.arguments = {u"30"_s};
    launch.standardOutput = ProcessLaunch::Channel::null;
    launch.standardError = ProcessLaunch::Channel::null;
    auto process = ChildProcess::start(launch);
    EXPECT_TRUE(process);
    return process.value_or(nullptr);
}

// How the child ended, or nothing when it is still running after five seconds.
static std::optional<ProcessExit> endOf(const std::shared_ptr<ChildProcess> &process)
{
    QFuture<ProcessExit> exited = process->exited();
    for (int i = 0; i < 500 && !exited.isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exited.isFinished())
        return std::nullopt;
    return exited.result();
}

static const ProcessExit terminated{ProcessExit::Reason::signalled, SIGTERM};

TEST(ContextProbeProcessHandle, CancelTerminatesTheAdoptedProcess)
{
    const auto process = startSleeper();
    ASSERT_TRUE(process);
    ContextProbeProcessHandle handle;
    EXPECT_TRUE(handle.adopt(process));
    handle.cancel();
    EXPECT_EQ(endOf(process), terminated);
    handle.cancel(); // nothing more to do
}

TEST(ContextProbeProcessHandle, CancelBeforeAdoptRefusesTheProcess)
{
    const auto process = startSleeper();
    ASSERT_TRUE(process);
    ContextProbeProcessHandle handle;
    handle.cancel();
    EXPECT_FALSE(handle.adopt(process));
    EXPECT_TRUE(process->isRunning()) << "the caller stops a refused process itself";
    process->signal(SIGKILL);
    EXPECT_EQ(endOf(process), (ProcessExit{ProcessExit::Reason::signalled, SIGKILL}));
}

// Whichever of adopt and a cancel from another thread comes first, the process ends exactly
// one way: terminated through the handle, or refused and left to the caller.
TEST(ContextProbeProcessHandle, AdoptRacingCancelHasOneOutcome)
{
    for (int round = 0; round < 20; ++round) {
        const auto process = startSleeper();
        ASSERT_TRUE(process);
        ContextProbeProcessHandle handle;
        std::thread canceller([&handle] { handle.cancel(); });
        const bool adopted = handle.adopt(process);
        canceller.join();
        if (!adopted)
            process->signal(SIGKILL);
        const ProcessExit expected{ProcessExit::Reason::signalled, adopted ? SIGTERM : SIGKILL};
        ASSERT_EQ(endOf(process), expected) << "round " << round;
    }
}
