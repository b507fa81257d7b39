#include "cli/kestrunetrackedcommandsstore.h"
#include "support/testsupport.h"

using namespace kestrune;

namespace {

using Line = KestruneCommandOutputLine;
using Stream = Line::Stream;

const QDateTime t0(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

QDateTime at(qint64 seconds)
{
    return t0.addSecs(seconds);
}

QUuid startCommand(KestruneTrackedCommandsStore &store, const QDateTime &startedAt = t0)
{
    const QUuid id = QUuid::createUuid();
    store.registerCommand(id, KestruneCLICommand::build, {QStringLiteral("--scheme"), QStringLiteral("App")}, startedAt);
    return id;
}

} // namespace

TEST(KestruneTrackedCommandsStore, CutsChunksIntoTimestampedLines)
{
    KestruneTrackedCommandsStore store;
    const QUuid id = startCommand(store);
    EXPECT_TRUE(store.appendOutput(id, QStringLiteral("ab"), Stream::stdout, at(1)).isEmpty());
    EXPECT_EQ(store.appendOutput(id, QStringLiteral("c\nde"), Stream::stdout, at(2)),
              (QList<Line>{{at(2), Stream::stdout, "abc"}}));
    EXPECT_EQ(store.appendOutput(id, QStringLiteral("f\n"), Stream::stdout, at(3)),
              (QList<Line>{{at(3), Stream::stdout, "def"}}));
    EXPECT_EQ(store.appendOutput(id, QStringLiteral("x\r\ny\r\n"), Stream::stderr, at(4)),
              (QList<Line>{{at(4), Stream::stderr, "x"}, {at(4), Stream::stderr, "y"}}));
    EXPECT_EQ(store.appendOutput(id, QStringLiteral("\n\n"), Stream::stdout, at(5)),
              (QList<Line>{{at(5), Stream::stdout, ""}, {at(5), Stream::stdout, ""}}));
    EXPECT_EQ(store.output(id), (std::pair<QString, QString>{"abc\ndef\n\n\n", "x\r\ny\r\n"}));
    EXPECT_EQ(store.snapshot(id)->outputLines.size(), 6);

    // Partial lines become trailing lines at the finish, standard output first, unchanged.
    store.appendOutput(id, QStringLiteral("done"), Stream::stdout, at(6));
    store.appendOutput(id, QStringLiteral("half\r"), Stream::stderr, at(6));
    EXPECT_EQ(store.markCompleted(id, 0, at(7)),
              (QList<Line>{{at(7), Stream::stdout, "done"}, {at(7), Stream::stderr, "half\r"}}));
    EXPECT_TRUE(store.markCompleted(id, 0, at(8)).isEmpty());

    EXPECT_TRUE(store.appendOutput(QUuid::createUuid(), QStringLiteral("lost\n"), Stream::stdout, at(9)).isEmpty());
}

TEST(KestruneTrackedCommandsStore, FinishedRecordsAreCompactedByCharactersNotCodeUnits)
{
    KestruneTrackedCommandsStore store;
    const QUuid id = startCommand(store);
    const QString accented = QStringLiteral("e\u0301"); // one character, two code units
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QString::number(i) + u'\n';
    text += accented.repeated(10000) + u'\n' + accented.repeated(300000);
    store.appendOutput(id, text, Stream::stdout, at(1));

    const KestruneTrackedCommandSnapshot running = *store.snapshot(id);
    EXPECT_TRUE(running.isRunning);
    EXPECT_EQ(running.stdout, text);
    EXPECT_EQ(running.outputLines.size(), 3001);

    store.markCompleted(id, 0, at(2));
    const KestruneTrackedCommandSnapshot done = *store.snapshot(id);
    EXPECT_FALSE(done.isRunning);
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.stdout, accented.repeated(262144));
    ASSERT_EQ(done.outputLines.size(), 2000);
    EXPECT_EQ(done.outputLines.first().line, "1002");
    EXPECT_EQ(done.outputLines.at(1998).line, accented.repeated(8192));
    EXPECT_EQ(done.outputLines.last().line, accented.repeated(8192));
    EXPECT_EQ(done.outputLines.last().timestamp, at(2));
    // The result of the run reads the texts before the finish, complete; output() afterwards
    // gives the compacted ones.
    EXPECT_EQ(store.output(id)->first.size(), 2 * 262144);
}

TEST(KestruneTrackedCommandsStore, FailedRecords)
{
    KestruneTrackedCommandsStore store;
    const QUuid id = startCommand(store);
    store.markFailed(id, QStringLiteral("Command 'x' was cancelled."), at(1));
    const KestruneTrackedCommandSnapshot snapshot = *store.snapshot(id);
    EXPECT_FALSE(snapshot.isRunning);
    EXPECT_EQ(snapshot.exitCode, std::nullopt);
    EXPECT_EQ(snapshot.failureDescription, "Command 'x' was cancelled.");
    EXPECT_EQ(snapshot.finishedAt, at(1));
}

TEST(KestruneTrackedCommandsStore, PrunesByAgeAndCountButNeverRunningRecords)
{
    KestruneTrackedCommandsStore store;
    const QUuid longRunning = startCommand(store, at(-7200));

    const QUuid old = startCommand(store, at(0));
    store.markCompleted(old, 0, at(0));
    const QUuid recent = startCommand(store, at(2));
    store.markCompleted(recent, 0, at(2));
    startCommand(store, at(1801)); // old finished 1801 s before: gone; recent 1799 s before: kept
    EXPECT_EQ(store.snapshot(old), std::nullopt);
    EXPECT_TRUE(store.snapshot(recent).has_value());

    // 200 finished records; one more removes the earliest finished, the earlier start first
    // among equal finishes.
    KestruneTrackedCommandsStore full;
    const QUuid running = startCommand(full, at(-7200));
    const QUuid laterStart = startCommand(full, at(5));
    const QUuid earlierStart = startCommand(full, at(4));
    full.markCompleted(laterStart, 0, at(10));
    full.markCompleted(earlierStart, 0, at(10));
    for (int i = 0; i < 198; ++i)
        full.markCompleted(startCommand(full, at(20)), 0, at(20 + i));
    EXPECT_EQ(full.debugStats().completedCount, 200);
    full.markCompleted(startCommand(full, at(300)), 0, at(300));
    EXPECT_EQ(full.snapshot(earlierStart), std::nullopt);
    EXPECT_TRUE(full.snapshot(laterStart).has_value());
    EXPECT_TRUE(full.snapshot(running).has_value());
    EXPECT_EQ(full.debugStats().completedCount, 200);
    EXPECT_TRUE(store.snapshot(longRunning).has_value());
}

TEST(KestruneTrackedCommandsStore, CancellationActionRunsOutsideTheLockUntilTheFinish)
{
    KestruneTrackedCommandsStore store;
    const QUuid id = startCommand(store);
    int calls = 0;
    // The action reads the store, which would deadlock if the lock were held.
    store.setCancellationAction(id, [&] {
        ++calls;
        EXPECT_TRUE(store.snapshot(id)->isRunning);
    });
    store.invokeCancellation(id);
    store.invokeCancellation(id);
    EXPECT_EQ(calls, 2);
    store.markCompleted(id, 0, at(1));
    store.invokeCancellation(id);
    store.invokeCancellation(QUuid::createUuid());
    EXPECT_EQ(calls, 2);
}

TEST(KestruneTrackedCommandsStore, SummariesAndStatistics)
{
    KestruneTrackedCommandsStore store;
    EXPECT_EQ(store.debugStats(), KestruneTrackedCommandDebugStats::empty());
    const QUuid ten = startCommand(store, at(3600));
    const QUuid nine = startCommand(store, at(0));
    const QUuid eleven = startCommand(store, at(7200));
    QList<QUuid> order;
    for (const KestruneTrackedCommandSummary &summary : store.summaries())
        order.append(summary.id);
    EXPECT_EQ(order, (QList<QUuid>{nine, ten, eleven}));

    KestruneTrackedCommandsStore single;
    const QUuid id = startCommand(single);
    single.appendOutput(id, QStringLiteral("\u00E9\n"), Stream::stdout, at(1));
    single.appendOutput(id, QStringLiteral("ab"), Stream::stderr, at(1));
    EXPECT_EQ(single.debugStats(), (KestruneTrackedCommandDebugStats{1, 1, 0, 3 + 2 + 2 + 2}));
}
