#include "agent/runtime/agentprocessownershiptracker.h"
#include "agent/runtime/agentprocesstreeterminator.h"
#include "agent/runtime/agentterminationbarrier.h"
#include "core/processtable.h"
#include "runtimetestsupport.h"
#include "support/testsupport.h"

#include <csignal>
#include <future>

using namespace kestrune;
using namespace std::chrono_literals;

namespace Terminator = kestrune::AgentProcessTreeTerminator;

static std::optional<AgentProcessRecords> unreadable() { return std::nullopt; }

// A shell whose foreground child died first may exit with 128 + the signal before its own
// signal arrives; either way the signal ended it.
static bool endedBy(const ProcessExit &exit, int signalNumber)
{
    return exit == ProcessExit{ProcessExit::Reason::signalled, signalNumber}
           || exit == ProcessExit{ProcessExit::Reason::exited, 128 + signalNumber};
}

static QSet<qint32> pidsOf(const QSet<AgentProcessIdentity> &identities)
{
    QSet<qint32> pids;
    for (const AgentProcessIdentity &identity : identities)
        pids.insert(identity.pid);
    return pids;
}

TEST(AgentProcessTable, ReadsLiveProcessesWithStableIdentities)
{
    const auto first = AgentProcessTable::readProcessTable();
    const auto second = AgentProcessTable::readProcessTable();
    ASSERT_TRUE(first && second);
    const AgentProcessRecord self = first->value(::getpid());
    EXPECT_EQ(self.identity, second->value(::getpid()).identity);
    EXPECT_EQ(self.parentPID, ::getppid());
    EXPECT_EQ(self.state, AgentProcessRunState::running);
    // A start time in wall-clock terms, not ticks after boot.
    const qint64 age = self.identity.startTime().secsTo(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(age >= 0 && age < 24 * 3600 * 365);
    // The kernel keeps the first 15 bytes of the program's name.
    EXPECT_EQ(ProcessTable::commandName(::getpid()), QStringLiteral("tst_agentruntime").left(15));
    EXPECT_TRUE(ProcessTable::cpuTicks(::getpid()).has_value());
    EXPECT_EQ(ProcessTable::commandName(0), std::nullopt);
    EXPECT_EQ(ProcessTable::cpuTicks(-1), std::nullopt);
}

TEST(AgentProcessTreeTerminator, CollectsSignalsAndWaitsForARealTree)
{
    const auto shell = test::startShell(QStringLiteral("sleep 60 & sleep 60"));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(test::eventually([&] { return test::childrenOf(shell->pid()).size() == 2; }));

    const QSet<AgentProcessIdentity> tree = Terminator::processTreeIdentities(shell->pid());
    EXPECT_EQ(tree.size(), 3);
    EXPECT_TRUE(pidsOf(tree).contains(shell->pid()));
    for (const AgentProcessIdentity &identity : tree)
        EXPECT_TRUE(Terminator::isRunning(identity));

    // The same pid with another start time is somebody else: never signalled.
    AgentProcessIdentity impostor = test::recordOf(shell->pid())->identity;
    impostor.startTimeMicroseconds += 1;
    Terminator::signal(SIGKILL, {impostor});
    EXPECT_FALSE(Terminator::isRunning(impostor));
    EXPECT_TRUE(shell->isRunning());

    std::promise<bool> gone;
    Terminator::signal(SIGTERM, tree);
    Terminator::waitForExit(tree, Terminator::Clock::now() + 10s,
                            AgentProcessTable::readProcessTable,
                            [&gone](bool allGone) { gone.set_value(allGone); });
    EXPECT_TRUE(gone.get_future().get());
    shell->finished().waitForFinished();
}

TEST(AgentProcessTreeTerminator, EdgesOfTheTreeAndAnUnreadableTable)
{
    EXPECT_TRUE(Terminator::processTreeIdentities(0).isEmpty());
    EXPECT_TRUE(Terminator::processTreeIdentities(-5).isEmpty());
    EXPECT_TRUE(Terminator::processTreeIdentities(::getpid(), unreadable).isEmpty());
    const auto gonePid = [] {
        const auto shell = test::startShell(QStringLiteral("exit 0"));
        shell->finished().waitForFinished();
        return shell->pid();
    }();
    EXPECT_TRUE(Terminator::processTreeIdentities(gonePid).isEmpty());

    // An unreadable table never makes a process look gone.
    const AgentProcessIdentity nobody{gonePid, 1, 2};
    EXPECT_FALSE(Terminator::isRunning(nobody));
    EXPECT_TRUE(Terminator::isRunning(nobody, unreadable));

    std::promise<bool> emptySet, failing;
    Terminator::waitForExit({}, Terminator::Clock::now() - 1s, unreadable,
                            [&emptySet](bool allGone) { emptySet.set_value(allGone); });
    EXPECT_TRUE(emptySet.get_future().get());
    Terminator::waitForExit({nobody}, Terminator::Clock::now() + 200ms, unreadable,
                            [&failing](bool allGone) { failing.set_value(allGone); });
    EXPECT_FALSE(failing.get_future().get());
}

TEST(AgentProcessTreeTerminator, AnUnreapedZombieStillCountsAsRunning)
{
    // After the exec, the background sleep's parent never waits for it.
    const auto shell = test::startShell(QStringLiteral("sleep 0.2 & exec sleep 60"));
    ASSERT_TRUE(shell);
    std::optional<AgentProcessRecord> zombie;
    ASSERT_TRUE(test::eventually([&] {
        const QList<AgentProcessRecord> children = test::childrenOf(shell->pid());
        zombie = children.isEmpty() ? std::nullopt : std::optional(children.first());
        return zombie && zombie->state == AgentProcessRunState::zombie;
    }));
    EXPECT_TRUE(Terminator::isRunning(zombie->identity));
    std::promise<bool> gone;
    Terminator::waitForExit({zombie->identity}, Terminator::Clock::now() + 300ms,
                            AgentProcessTable::readProcessTable,
                            [&gone](bool allGone) { gone.set_value(allGone); });
    EXPECT_FALSE(gone.get_future().get());
    shell->signal(SIGKILL);
    shell->finished().waitForFinished();
}

TEST(AgentProcessTreeTerminator, StopSequenceEndsATreeThatExitsOnSIGTERM)
{
    const auto shell = test::startShell(QStringLiteral("sleep 60 & sleep 60"));
    ASSERT_TRUE(test::eventually([&] { return test::childrenOf(shell->pid()).size() == 2; }));
    const QSet<AgentProcessIdentity> tree = Terminator::processTreeIdentities(shell->pid());

    AgentTerminationBarrier barrier;
    Terminator::stopProcessTree(shell->pid(), nullptr, barrier);
    barrier.wait().waitForFinished();
    EXPECT_EQ(barrier.recordedFailure(), std::nullopt);
    for (const AgentProcessIdentity &identity : tree)
        EXPECT_FALSE(Terminator::isRunning(identity));
    EXPECT_TRUE(endedBy(shell->finished().result(), SIGTERM));
}

TEST(AgentProcessTreeTerminator, StopSequenceKillsATreeThatIgnoresSIGTERMAfterTwoSeconds)
{
    // An ignored signal stays ignored in the children the shell starts.
    const auto shell = test::startShell(QStringLiteral("trap '' TERM; sleep 60 & sleep 60"));
    ASSERT_TRUE(test::eventually([&] { return test::childrenOf(shell->pid()).size() == 2; }));
    const QSet<AgentProcessIdentity> tree = Terminator::processTreeIdentities(shell->pid());

    AgentTerminationBarrier barrier;
    const auto started = std::chrono::steady_clock::now();
    Terminator::stopProcessTree(shell->pid(), nullptr, barrier);
    barrier.wait().waitForFinished();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
    EXPECT_EQ(barrier.recordedFailure(), std::nullopt);
    for (const AgentProcessIdentity &identity : tree)
        EXPECT_FALSE(Terminator::isRunning(identity));
    EXPECT_TRUE(endedBy(shell->finished().result(), SIGKILL));
}

TEST(AgentProcessTreeTerminator, StopSequenceReachesADescendantThatLeftTheTree)
{
    // The middle shell lives long enough to be sampled, then leaves its child to be re-parented.
    const auto shell = test::startShell(QStringLiteral("sh -c 'sleep 60 & sleep 1.5'; sleep 60"));
    ASSERT_TRUE(shell);
    auto sampler = AgentProcessSnapshotSampler::create(20ms, AgentProcessTable::readProcessTable);
    auto tracker = AgentProcessOwnershipTracker::create(sampler);
    tracker->start(shell->pid());

    std::optional<AgentProcessRecord> orphan;
    ASSERT_TRUE(test::eventually([&] {
        const QList<AgentProcessRecord> middle = test::childrenOf(shell->pid());
        for (const AgentProcessRecord &m : middle) {
            const QList<AgentProcessRecord> grandchildren = test::childrenOf(m.identity.pid);
            if (!grandchildren.isEmpty())
                orphan = grandchildren.first();
        }
        return orphan.has_value();
    }));
    const qint32 middlePID = orphan->parentPID;
    ASSERT_TRUE(test::eventually([&] { return !test::recordOf(middlePID); }, 10s));
    EXPECT_FALSE(Terminator::processTreeIdentities(shell->pid()).contains(orphan->identity));

    AgentTerminationBarrier barrier;
    Terminator::stopProcessTree(shell->pid(), tracker.get(), barrier);
    barrier.wait().waitForFinished();
    EXPECT_EQ(barrier.recordedFailure(), std::nullopt);
    EXPECT_FALSE(Terminator::isRunning(orphan->identity));
    shell->finished().waitForFinished();
}
