#include "agent/runtime/agentbackgroundprocessmonitor.h"
#include "agent/runtime/agentprocessownershiptracker.h"
#include "core/processtable.h"
#include "runtimetestsupport.h"
#include "support/testsupport.h"

#include <atomic>
#include <csignal>
#include <mutex>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

AgentProcessRecord record(qint32 pid, qint32 parent, qint64 start,
                          AgentProcessRunState state = AgentProcessRunState::running)
{
    return {{pid, start, 0}, parent, state};
}

// A process table that the test sets before each sample; the sampler's own period is far
// beyond any test, so samples happen only at subscription and on captureNowIfSubscribed().
struct ScriptedTable
{
    void set(const QList<AgentProcessRecord> &records)
    {
        std::lock_guard guard(lock);
        current.clear();
        for (const AgentProcessRecord &r : records)
            current.insert(r.identity.pid, r);
    }

    AgentProcessSnapshotProvider provider()
    {
        return [this] {
            std::lock_guard guard(lock);
            ++reads;
            return std::optional(current);
        };
    }

    std::mutex lock;
    AgentProcessRecords current;
    int reads = 0;
};

QSet<qint32> pidsOf(const QSet<AgentProcessIdentity> &identities)
{
    QSet<qint32> pids;
    for (const AgentProcessIdentity &identity : identities)
        pids.insert(identity.pid);
    return pids;
}

} // namespace

class OwnershipTracking : public ::testing::TestWithParam<bool>
{
protected:
    std::shared_ptr<AgentProcessOwnershipTracker> startTracker(qint32 root)
    {
        auto tracker = AgentProcessOwnershipTracker::create(sampler, GetParam());
        tracker->start(root);
        return tracker;
    }
    void sample(const QList<AgentProcessRecord> &records)
    {
        table.set(records);
        sampler->captureNowIfSubscribed();
    }

    ScriptedTable table;
    std::shared_ptr<AgentProcessSnapshotSampler> sampler =
        AgentProcessSnapshotSampler::create(1h, table.provider());
};

TEST_P(OwnershipTracking, KeepsEveryProcessEverSeenBelowTheRoot)
{
    table.set({record(10, 1, 100), record(11, 10, 101), record(12, 11, 102), record(50, 1, 5)});
    auto tracker = startTracker(10);
    // 11 exits and its child is re-parented to the first process: both stay owned.
    sample({record(10, 1, 100), record(12, 1, 102), record(13, 10, 103), record(50, 1, 5)});
    EXPECT_EQ(pidsOf(tracker->stopAndSnapshot()), (QSet<qint32>{10, 11, 12, 13}));
    EXPECT_TRUE(tracker->stopAndSnapshot().isEmpty()); // idle now
}

TEST_P(OwnershipTracking, NeverTakesOverAReusedPid)
{
    table.set({record(10, 1, 100), record(11, 10, 101)});
    auto tracker = startTracker(10);
    // 11's pid now belongs to an unrelated process with a child; the root's pid too.
    sample({record(10, 1, 200), record(11, 1, 300), record(13, 11, 301), record(14, 10, 302)});
    const QSet<AgentProcessIdentity> owned = tracker->stopAndSnapshot();
    EXPECT_EQ(owned, (QSet<AgentProcessIdentity>{{10, 100, 0}, {11, 101, 0}}));
}

TEST_P(OwnershipTracking, ASampleAfterStopOrRestartIsIgnored)
{
    table.set({record(10, 1, 100), record(11, 10, 101)});
    auto tracker = startTracker(10);
    tracker->stop();
    sample({record(10, 1, 100), record(11, 10, 101), record(12, 10, 102)});
    EXPECT_TRUE(tracker->stopAndSnapshot().isEmpty());

    tracker->start(20); // a restarted agent starts with nothing owned
    sample({record(10, 1, 100), record(11, 10, 101), record(20, 1, 110)});
    EXPECT_EQ(pidsOf(tracker->stopAndSnapshot()), (QSet<qint32>{20}));
}

INSTANTIATE_TEST_SUITE_P(BothCaptures, OwnershipTracking, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "optimized" : "legacy"; });

TEST(AgentProcessSnapshotSampler, SamplesOnlyWhileSubscribed)
{
    ScriptedTable table;
    auto sampler = AgentProcessSnapshotSampler::create(10ms, table.provider());
    sampler->captureNowIfSubscribed();
    EXPECT_EQ(table.reads, 0);

    std::atomic<int> first = 0, second = 0;
    auto a = sampler->subscribe([&](const auto &) { ++first; });
    EXPECT_GE(first, 1); // before subscribe returned
    const int beforeSecond = first;
    auto b = sampler->subscribe([&](const auto &) { ++second; });
    EXPECT_GE(second, 1);
    EXPECT_GT(first, beforeSecond); // the new subscriber's sample reached everyone
    ASSERT_TRUE(test::eventually([&] { return second > 3; }));
    a->cancel();
    a->cancel();
    const int firstAtCancel = first;
    b.reset(); // destroying a subscription ends it too
    const int readsAtEnd = [&] { std::lock_guard guard(table.lock); return table.reads; }();
    test::processEventsFor(200);
    EXPECT_EQ(first, firstAtCancel);
    std::lock_guard guard(table.lock);
    EXPECT_LE(table.reads, readsAtEnd + 1); // at most a sample already under way
}

class BackgroundMonitor : public ::testing::Test
{
protected:
    static constexpr qint32 root = 100;

    std::unique_ptr<AgentBackgroundProcessMonitor> makeMonitor(bool shellOnly,
                                                               QStringList prefixes = {},
                                                               bool afterToolCall = false)
    {
        auto monitor = std::make_unique<AgentBackgroundProcessMonitor>(
            [this] { return now; }, [this](qint32 pid) { return cpu.value(pid); },
            [this](qint32 pid) {
                return names.contains(pid) ? std::optional(names.value(pid)) : std::nullopt;
            },
            900s, shellOnly, 3s, prefixes, afterToolCall);
        monitor->setHandler([this](AgentBackgroundProcessState s) { published.append(s); });
        monitor->start(root);
        return monitor;
    }
    void ingest(AgentBackgroundProcessMonitor &monitor, QList<AgentProcessRecord> records)
    {
        records.append(record(root, 1, epoch));
        AgentProcessRecords map;
        for (const AgentProcessRecord &r : records)
            map.insert(r.identity.pid, r);
        monitor.ingest(AgentProcessTable(map));
    }
    void advance(std::chrono::milliseconds by) { now = now.addMSecs(by.count()); }

    static constexpr qint64 epoch = 1'800'000'000;
    QDateTime now = QDateTime::fromSecsSinceEpoch(epoch + 10, Qt::UTC);
    QHash<qint32, quint64> cpu;
    QHash<qint32, QString> names{{101, QStringLiteral("bash")},
                                 {102, QStringLiteral("cargo")},
                                 {103, QStringLiteral("node")},
                                 {104, QStringLiteral("Codex-Server")}};
    QList<AgentBackgroundProcessState> published;
};

TEST_F(BackgroundMonitor, CountsShellWrappedWorkOnceItIsOldEnough)
{
    auto monitor = makeMonitor(true);
    const QList<AgentProcessRecord> work{record(101, root, epoch + 20),
                                         record(102, 101, epoch + 20),
                                         record(103, root, epoch + 20)};
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState().count, 0); // nothing counts before a baseline

    ingest(*monitor, {});
    monitor->captureBaseline();
    ingest(*monitor, work);
    advance(2900ms);
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState().count, 0);
    advance(100ms);
    ingest(*monitor, work);
    // The shell counts; its cargo child is part of its work; a bare node is not shell work.
    EXPECT_EQ(monitor->currentState(), (AgentBackgroundProcessState{1, false}));

    ingest(*monitor, {record(103, root, epoch + 20)});
    EXPECT_EQ(monitor->currentState(), AgentBackgroundProcessState::none());
    EXPECT_EQ(published, (QList<AgentBackgroundProcessState>{{1, false}, {0, false}}));
}

TEST_F(BackgroundMonitor, IgnoresTheAgentsOwnProcessesByNamePrefix)
{
    auto monitor = makeMonitor(false, {QStringLiteral("CODEX")});
    ingest(*monitor, {});
    monitor->captureBaseline();
    // codex-server under the root is the agent's own; node under it is work.
    const QList<AgentProcessRecord> work{record(104, root, epoch + 20),
                                         record(103, 104, epoch + 20)};
    ingest(*monitor, work);
    advance(3s);
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState().count, 1);
}

TEST_F(BackgroundMonitor, ReportsAStallAfterFifteenQuietMinutes)
{
    auto monitor = makeMonitor(true);
    ingest(*monitor, {});
    monitor->captureBaseline();
    const QList<AgentProcessRecord> work{record(101, root, epoch + 20)};
    cpu[101] = 5;
    ingest(*monitor, work);
    advance(899s);
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState(), (AgentBackgroundProcessState{1, false}));
    advance(1s);
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState(), (AgentBackgroundProcessState{1, true}));
    const int publishedSoFar = published.size();
    ingest(*monitor, work); // same state: no call
    EXPECT_EQ(published.size(), publishedSoFar);

    cpu[101] = 6; // one more tick of work restarts the quiet time
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState(), (AgentBackgroundProcessState{1, false}));
    advance(899s);
    ingest(*monitor, work);
    EXPECT_FALSE(monitor->currentState().isStalled);
}

TEST_F(BackgroundMonitor, CountsOnlyWorkStartedAfterTheFirstToolCall)
{
    auto monitor = makeMonitor(false, {}, true);
    ingest(*monitor, {});
    monitor->captureBaseline();
    const QList<AgentProcessRecord> work{record(103, root, epoch + 10),
                                         record(102, root, epoch + 30)};
    ingest(*monitor, work);
    advance(30s);
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState().count, 0);
    monitor->noteToolCallStarted(); // at epoch + 40: both started earlier
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState().count, 0);
    QList<AgentProcessRecord> later = work;
    later.append(record(101, root, epoch + 41));
    ingest(*monitor, later);
    advance(3s);
    ingest(*monitor, later);
    EXPECT_EQ(monitor->currentState().count, 1);
}

TEST_F(BackgroundMonitor, LeavesOutStoppedAndZombieBranchesAndOldRoots)
{
    auto monitor = makeMonitor(false);
    ingest(*monitor, {});
    monitor->captureBaseline();
    const QList<AgentProcessRecord> work{
        record(101, root, epoch + 20, AgentProcessRunState::stopped), record(102, 101, epoch + 20),
        record(103, root, epoch + 20, AgentProcessRunState::zombie)};
    ingest(*monitor, work);
    advance(3s);
    ingest(*monitor, work);
    EXPECT_EQ(monitor->currentState().count, 0);

    // A late stop of an older agent process leaves the current root alone.
    monitor->start(200);
    monitor->stop(root);
    AgentProcessRecords next{{200, record(200, 1, epoch)}, {103, record(103, 200, epoch + 20)}};
    monitor->ingest(AgentProcessTable(next));
    monitor->captureBaseline();
    next.insert(102, record(102, 200, epoch + 30));
    monitor->ingest(AgentProcessTable(next));
    advance(3s);
    monitor->ingest(AgentProcessTable(next));
    EXPECT_EQ(monitor->currentState().count, 1);
}

TEST(BackgroundMonitorWithRealProcesses, StopsOnlyWorkThatAppearedAfterTheBaseline)
{
    // The agent stands for a process that starts a shell job once told to, then keeps running.
    ProcessLaunch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = {QStringLiteral("-c"),
                        QStringLiteral("read go; sh -c 'sleep 60; true' & exec sleep 60")};
    launch.standardInput = ProcessLaunch::Channel::pipe;
    auto agent = *ChildProcess::start(launch);
    auto monitor = std::make_shared<AgentBackgroundProcessMonitor>(
        [] { return QDateTime::currentDateTimeUtc(); }, ProcessTable::cpuTicks,
        ProcessTable::commandName, 900s, true, 0s, QStringList(), false);
    auto sampler = AgentProcessSnapshotSampler::create(20ms, AgentProcessTable::readProcessTable);
    auto tracker = AgentProcessOwnershipTracker::create(sampler, true, monitor);
    tracker->start(agent->pid());
    monitor->captureBaseline();
    agent->write("go\n");
    ASSERT_TRUE(test::eventually([&] { return monitor->currentState().count == 1; }));

    monitor->terminateBackgroundProcesses();
    ASSERT_TRUE(test::eventually([&] { return monitor->currentState().count == 0; }));
    EXPECT_TRUE(agent->isRunning());
    tracker->stop();
    // The whole tree: a job's sleep that outlived its shell would hold the output open.
    agent->stopTree(0ms);
    agent->finished().waitForFinished();
}
