#include "cli/processcommandexecutor.h"
#include "core/processtable.h"
#include "cli/printers.h"
#include "support/standinfixture.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>

#include <thread>

using namespace kestrune;

namespace {

class ProcessCommandExecutorTest : public ::testing::Test
{
protected:
    void SetUp() override { qputenv("KESTRUNE_STANDIN_FIXTURE", standIn.filePath(QStringLiteral("fixture.json")).toUtf8()); }
    void TearDown() override { qunsetenv("KESTRUNE_STANDIN_FIXTURE"); }

    CommandRunResult run(QStringList arguments, std::optional<double> timeout = std::nullopt,
                         std::stop_token cancellation = {}, std::optional<QString> workingDirectory = std::nullopt,
                         QProcessEnvironment environment = {})
    {
        return QCoro::waitFor(executor.run(test::StandInFixture::executable(), arguments, workingDirectory,
                                           environment, timeout, cancellation));
    }

    // Killed processes are gone moments later (a zombie counts as gone).
    bool isGone(const QByteArray &pid)
    {
        return test::eventually([&] {
            const std::optional<ProcessInfo> info = ProcessTable::find(pid.toInt());
            return !info || info->isZombie();
        });
    }

    test::StandInFixture standIn;
    ProcessCommandExecutor executor;
};

} // namespace

TEST_F(ProcessCommandExecutorTest, ExitStatusesAreData)
{
    standIn.script(R"([{"match": ["three"], "steps": [{"stdout": "out"}, {"stderr": "err"}, {"exit": 3}]},
                       {"match": ["term"], "steps": [{"signal": 15}]}])");
    const CommandRunResult three = run({"three"});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->stdout, "out");
    EXPECT_EQ(three->stderr, "err");
    EXPECT_EQ(three->exitCode, 3);
    EXPECT_GT(three->duration, 0);
    EXPECT_EQ(run({"term"})->exitCode, 15);
}

TEST_F(ProcessCommandExecutorTest, InvalidUtf8CostsOnlyTheBadBytes)
{
    standIn.script(R"([{"match": [], "steps": [{"stdoutHex": "6f6bff0a"}, {"stderr": "fine\n"}]}])");
    const CommandRunResult result = run({"build"});
    EXPECT_EQ(result->stdout, QStringLiteral("ok\uFFFD\n"));
    EXPECT_EQ(result->stderr, "fine\n");
}

TEST_F(ProcessCommandExecutorTest, LaunchFailures)
{
    const QString file = standIn.filePath(QStringLiteral("fixture.json"));
    const CommandRunResult notADirectory = run({"build"}, std::nullopt, {}, file);
    EXPECT_EQ(notADirectory.error().description(),
              "Failed to launch command '" + test::StandInFixture::executable()
                  + " build': Working directory does not exist: " + file);
    EXPECT_TRUE(standIn.runs().isEmpty());

    const QString missing = standIn.filePath(QStringLiteral("missing"));
    const CommandRunResult notThere = QCoro::waitFor(executor.run(missing, {"a b"}, std::nullopt, {}, std::nullopt, {}));
    EXPECT_EQ(notThere.error().description(), "Failed to launch command '" + missing + " a b': No such file or directory");
}

TEST_F(ProcessCommandExecutorTest, EnvironmentEntriesReplaceOnlyTheirNames)
{
    qputenv("KESTRUNE_EXECUTOR_INHERITED", "kept");
    QProcessEnvironment path;
    path.insert(QStringLiteral("PATH"), QStringLiteral("/replaced"));
    run({"build"});
    run({"build"}, std::nullopt, {}, standIn.folder(), path);
    qunsetenv("KESTRUNE_EXECUTOR_INHERITED");

    const QList<QJsonObject> runs = standIn.runs();
    ASSERT_EQ(runs.size(), 2);
    const QJsonObject inherited = runs[0]["environment"].toObject();
    const QJsonObject replaced = runs[1]["environment"].toObject();
    EXPECT_EQ(inherited["KESTRUNE_EXECUTOR_INHERITED"], "kept");
    EXPECT_EQ(inherited["PATH"], qEnvironmentVariable("PATH"));
    EXPECT_EQ(replaced["KESTRUNE_EXECUTOR_INHERITED"], "kept");
    EXPECT_EQ(replaced["PATH"], "/replaced");
    EXPECT_EQ(runs[1]["workingDirectory"], QDir(standIn.folder()).canonicalPath());
}

TEST_F(ProcessCommandExecutorTest, TimeLimitStopsTheChildAndItsGrandchild)
{
    standIn.script(R"([{"match": [], "steps": [
        {"grandchild": [{"ignoreTerm": true}, {"pidFile": "grandchild.pid"}, {"sleep": 60}]},
        {"pidFile": "child.pid"}, {"sleep": 60}]}])");
    QElapsedTimer clock;
    clock.start();
    const CommandRunResult result = run({"build", "--scheme", "App"}, 2.0);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(result.error().description(),
              "Command '" + test::StandInFixture::executable() + " build --scheme App' timed out after 2.0 seconds.");
    EXPECT_TRUE(isGone(standIn.waitForFile(QStringLiteral("child.pid"))));
    EXPECT_TRUE(isGone(standIn.waitForFile(QStringLiteral("grandchild.pid"))));
}

TEST_F(ProcessCommandExecutorTest, CancellationStopsTheTreeAndCancelsBeforeTheStart)
{
    standIn.script(R"([{"match": [], "steps": [
        {"grandchild": [{"pidFile": "grandchild.pid"}, {"sleep": 60}]},
        {"sleep": 0.1}, {"pidFile": "child.pid"}, {"sleep": 60}]}])");
    std::stop_source source;
    std::thread canceller([&] {
        standIn.waitForFile(QStringLiteral("child.pid"));
        source.request_stop();
    });
    const CommandRunResult result = run({"build"}, 60.0, source.get_token());
    canceller.join();
    EXPECT_EQ(result.error(), KestruneCLIError::operationCancelled());
    EXPECT_TRUE(isGone(test::readFile(standIn.filePath(QStringLiteral("child.pid")))));
    EXPECT_TRUE(isGone(test::readFile(standIn.filePath(QStringLiteral("grandchild.pid")))));

    std::stop_source early;
    early.request_stop();
    EXPECT_EQ(run({"build"}, std::nullopt, early.get_token()).error(), KestruneCLIError::operationCancelled());
    EXPECT_EQ(standIn.runs().size(), 1);
}

TEST_F(ProcessCommandExecutorTest, LargeInterleavedOutputOnBothStreamsNeverStalls)
{
    standIn.script(R"([{"match": [], "steps": [{"flood": {"bytes": 50000000}}]}])");
    const CommandRunResult result = run({"build"}, 120.0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdout.size(), 50000000);
    EXPECT_EQ(result->stderr.size(), 50000000);
    EXPECT_TRUE(result->stderr.startsWith(QStringLiteral("the quick brown fox")));
}
