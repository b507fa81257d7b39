#include "chat/contextprobeprocesshandle.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <thread>

using namespace kestrune;
using namespace Qt::StringLiterals;

static void startSleeper(QProcess &process)
{
    process.start(u"sleep"_s, {u"30"_s});
    ASSERT_TRUE(process.waitForStarted());
}

// Waits for the process to end, delivering queued calls meanwhile; false after five seconds.
static bool finishes(QProcess &process)
{
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        process.waitForFinished(20);
    }
    return process.state() == QProcess::NotRunning;
}

TEST(ContextProbeProcessHandle, CancelTerminatesTheAdoptedProcess)
{
    QProcess process;
    startSleeper(process);
    ContextProbeProcessHandle handle;
    EXPECT_TRUE(handle.adopt(&process));
    handle.cancel();
    ASSERT_TRUE(finishes(process));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "ended by a signal";
    handle.cancel(); // nothing more to do
}

TEST(ContextProbeProcessHandle, CancelBeforeAdoptRefusesTheProcess)
{
    QProcess process;
    startSleeper(process);
    ContextProbeProcessHandle handle;
    handle.cancel();
    EXPECT_FALSE(handle.adopt(&process));
    QCoreApplication::processEvents();
    EXPECT_EQ(process.state(), QProcess::Running) << "the caller stops a refused process itself";
    process.kill();
    process.waitForFinished();
}

// Whichever of adopt and a cancel from another thread comes first, the process ends exactly
// one way: terminated through the handle, or refused and left to the caller.
TEST(ContextProbeProcessHandle, AdoptRacingCancelHasOneOutcome)
{
    for (int round = 0; round < 20; ++round) {
        QProcess process;
        startSleeper(process);
        ContextProbeProcessHandle handle;
        std::thread canceller([&handle] { handle.cancel(); });
        const bool adopted = handle.adopt(&process);
        canceller.join();
        if (!adopted)
            process.terminate();
        ASSERT_TRUE(finishes(process)) << "round " << round << (adopted ? " adopted" : " refused");
    }
}
