#include "cli/instancecensus.h"
#include "cli/memorysnapshotdiffing.h"
#include "support/testsupport.h"

#include <QTimer>

#include <memory>

using namespace kestrune;

namespace {
using Stats = InstanceCensus::ClassStats;
}

TEST(InstanceCensus, CountsLiveAndCreatedInstancesPerName)
{
    InstanceCensus census;
    EXPECT_TRUE(census.snapshot().isEmpty());
    QObject panel, session, coordinator;
    census.registerInstance(&session, QStringLiteral("AgentSession"));
    census.registerInstance(&session, QStringLiteral("AgentSession"));
    census.registerInstance(&panel, QStringLiteral("AgentChatPanel"));
    census.registerInstance(&coordinator, QStringLiteral("ChatCoordinator"));
    census.unregisterInstance(&coordinator, QStringLiteral("ChatCoordinator"));
    census.unregisterInstance(&panel, QStringLiteral("NeverUsed"));
    census.unregisterInstance(&coordinator, QStringLiteral("AgentSession"));
    {
        QObject destroyed;
        census.registerInstance(&destroyed, QStringLiteral("Zeta"));
        census.registerInstance(&destroyed, QStringLiteral("alpha"));
    }
    EXPECT_EQ(census.snapshot(), (QList<Stats>{{"AgentChatPanel", 1, 1},
                                               {"AgentSession", 1, 2},
                                               {"ChatCoordinator", 0, 1},
                                               {"Zeta", 0, 1},
                                               {"alpha", 0, 1}}));
    EXPECT_EQ(&InstanceCensus::shared(), &InstanceCensus::shared());
}

TEST(InstanceCensus, LiveInstancesOfOneTypeOnly)
{
    InstanceCensus census;
    auto first = std::make_unique<QTimer>();
    QTimer second;
    census.registerInstance(first.get(), QStringLiteral("Timers"));
    census.registerInstance(&second, QStringLiteral("Timers"));
    first.reset(); // destroyed without unregistering
    EXPECT_EQ(census.liveInstances<QTimer>(QStringLiteral("Timers")), QList<QTimer *>{&second});
    EXPECT_EQ(census.snapshot().first().totalCreated, 2);

    QObject plain;
    census.registerInstance(&plain, QStringLiteral("Timers"));
    EXPECT_TRUE(census.liveInstances<QTimer>(QStringLiteral("Timers")).isEmpty());
    EXPECT_TRUE(census.liveInstances<QTimer>(QStringLiteral("Unknown")).isEmpty());
}

TEST(MemorySnapshotDiffing, RowsForEveryName)
{
    EXPECT_EQ(MemorySnapshotDiffing::diff({{"a", 10}}, {{"b", 5}}),
              (QList<MemoryMetricDelta>{{"a", 10, 0}, {"b", 0, 5}}));
    const QList<MemoryMetricDelta> rows = MemorySnapshotDiffing::diff({{"a", 10}}, {{"b", 5}});
    EXPECT_EQ(rows[0].delta(), -10);
    EXPECT_TRUE(rows[0].didChange());
    EXPECT_EQ(rows[1].delta(), 5);
    const QList<MemoryMetricDelta> same = MemorySnapshotDiffing::diff({{"x", 1}, {"Y", 2}}, {{"x", 1}, {"Y", 2}});
    EXPECT_EQ(same, (QList<MemoryMetricDelta>{{"Y", 2, 2}, {"x", 1, 1}}));
    EXPECT_FALSE(same[0].didChange());
    EXPECT_TRUE(MemorySnapshotDiffing::diff({}, {}).isEmpty());
}
