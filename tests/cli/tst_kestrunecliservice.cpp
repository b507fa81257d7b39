#include "cli/kestruneclibinaryresolver.h"
#include "cli/kestrunecliservice.h"
#include "cli/processcommandexecutor.h"
#include "cli/protocol/kestrunecontextjsonparser.h"
#include "cli/protocol/kestrunestatusjsonparser.h"
#include "core/processtable.h"
#include "cli/printers.h"
#include "support/standinfixture.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <thread>

using namespace kestrune;

namespace {

using Line = KestruneCommandOutputLine;

class KestruneCLIServiceTest : public ::testing::Test
{
protected:
    std::shared_ptr<KestruneCLIService> makeService(QProcessEnvironment required = {},
                                                    KestruneCLIService::EnvironmentProvider provider = {},
                                                    QProcessEnvironment resolverEnvironment = {})
    {
        const QProcessEnvironment standInEnvironment = standIn.environment();
        if (resolverEnvironment.isEmpty())
            resolverEnvironment = standInEnvironment;
        required.insert(QStringLiteral("KESTRUNE_STANDIN_FIXTURE"),
                        standInEnvironment.value(QStringLiteral("KESTRUNE_STANDIN_FIXTURE")));
        return std::make_shared<KestruneCLIService>(
            std::make_shared<ProcessCommandExecutor>(),
            std::make_shared<KestruneCLIBinaryResolver>(standIn.filePath(QStringLiteral("managed")), resolverEnvironment),
            required, provider);
    }

    static QString commandOf(const QStringList &arguments)
    {
        return commandString(test::StandInFixture::executable(), arguments);
    }

    static QList<Line> drain(const KestruneTrackedCommandHandle &handle)
    {
        QList<Line> lines;
        while (std::optional<Line> line = QCoro::waitFor(handle.output->receive()))
            lines.append(*line);
        return lines;
    }

    static QStringList texts(const QList<Line> &lines)
    {
        QStringList result;
        for (const Line &line : lines)
            result.append(toRawValue(line.stream) + u':' + line.line);
        return result;
    }

    test::StandInFixture standIn;
    std::shared_ptr<KestruneCLIService> service = makeService();
};

} // namespace

TEST_F(KestruneCLIServiceTest, EveryRunCarriesTheRequiredEnvironmentOverTheCallers)
{
    standIn.script(R"([{"match": [], "steps": []}])");
    qputenv("APP_ONLY", "app");
    qputenv("APP_AND_CALLER", "app");
    QProcessEnvironment caller;
    for (const char *name : {"APP_AND_CALLER", "CALLER_ONLY", "CALLER_AND_REQUIRED", "CALLER_AND_PROVIDER"})
        caller.insert(QString::fromLatin1(name), QStringLiteral("caller"));
    caller.insert(QStringLiteral("KESTRUNE_COMMAND_ORIGIN"), QStringLiteral("agent"));
    QProcessEnvironment required;
    required.insert(QStringLiteral("CALLER_AND_REQUIRED"), QStringLiteral("required"));
    required.insert(QStringLiteral("REQUIRED_AND_PROVIDER"), QStringLiteral("required"));
    required.insert(QStringLiteral("KESTRUNE_COMMAND_OWNER_PID"), QStringLiteral("1"));
    auto provided = [] {
        QProcessEnvironment entries;
        entries.insert(QStringLiteral("REQUIRED_AND_PROVIDER"), QStringLiteral("provider"));
        entries.insert(QStringLiteral("CALLER_AND_PROVIDER"), QStringLiteral("provider"));
        entries.insert(QStringLiteral("KESTRUNE_COMMAND_ORIGIN"), QStringLiteral("agent"));
        entries.insert(QStringLiteral("KESTRUNE_COMMAND_OWNER_PID"), QStringLiteral("1"));
        return entries;
    };
    auto client = makeService(required, provided);
    const auto build = KestruneCLICommand::build;

    QCoro::waitFor(client->runRaw(build, {"raw"}, std::nullopt, caller, std::nullopt, {}));
    QCoro::waitFor(client->runRaw(build, {"input"}, std::nullopt, caller, std::nullopt, QString(), {}));
    QCoro::waitFor(client->runJSON(build, {"json"}, KestruneContextJSONParser(), std::nullopt, caller, std::nullopt, {}));
    QCoro::waitFor(client->startTrackedCommand(build, {"tracked"}, std::nullopt, caller, std::nullopt)->waitForResult());
    QCoro::waitFor((*client->startInteractiveSession(build, {"interactive"}, std::nullopt, caller))->waitForExit());
    qunsetenv("APP_ONLY");
    qunsetenv("APP_AND_CALLER");

    const QList<QJsonObject> runs = standIn.runs();
    ASSERT_EQ(runs.size(), 5);
    for (const QJsonObject &run : runs) {
        const QJsonObject environment = run["environment"].toObject();
        SCOPED_TRACE(run["arguments"].toArray().at(1).toString().toStdString());
        EXPECT_EQ(environment["APP_ONLY"], "app");
        EXPECT_EQ(environment["APP_AND_CALLER"], "caller");
        EXPECT_EQ(environment["CALLER_ONLY"], "caller");
        EXPECT_EQ(environment["CALLER_AND_REQUIRED"], "required");
        EXPECT_EQ(environment["CALLER_AND_PROVIDER"], "provider");
        EXPECT_EQ(environment["REQUIRED_AND_PROVIDER"], "provider");
        EXPECT_EQ(environment["KESTRUNE_COMMAND_ORIGIN"], "macos_app");
        EXPECT_EQ(environment["KESTRUNE_COMMAND_OWNER_PID"], QString::number(QCoreApplication::applicationPid()));
    }
}

TEST_F(KestruneCLIServiceTest, AMissingToolFailsEveryRunAndStartsNothing)
{
    QProcessEnvironment missing;
    missing.insert(KestruneCLIBinaryResolver::pathOverrideEnvironmentKey(), standIn.filePath(QStringLiteral("none")));
    auto client = makeService({}, {}, missing);
    const auto expected = KestruneCLIError::binaryNotFound();
    const auto build = KestruneCLICommand::build;
    EXPECT_EQ(QCoro::waitFor(client->runRaw(build, {}, std::nullopt, {}, std::nullopt, {})).error(), expected);
    EXPECT_EQ(QCoro::waitFor(client->runRaw(build, {}, std::nullopt, {}, std::nullopt, QString(), {})).error(), expected);
    EXPECT_EQ(QCoro::waitFor(client->runJSON(build, {}, KestruneStatusJSONParser(), std::nullopt, {}, std::nullopt, {})).error(),
              expected);
    EXPECT_EQ(QCoro::waitFor(client->runStreaming(build, {}, std::nullopt, {}, std::nullopt, [](const QString &) {}, {})).error(),
              expected);
    EXPECT_EQ(client->startTrackedCommand(build, {}, std::nullopt, {}, std::nullopt).error(), expected);
    EXPECT_EQ(client->startInteractiveSession(build, {}, std::nullopt, {}).error(), expected);
    EXPECT_EQ(QCoro::waitFor(client->performExternalCommand(KestruneExternalCommandRequest::cancel(9, {}), {})).error(),
              expected);
    EXPECT_TRUE(client->trackedCommandSummaries().isEmpty());
    EXPECT_TRUE(standIn.runs().isEmpty());
    EXPECT_EQ(expected.description(), "Kestrune CLI binary was not found. Install kestrune or provide a custom binary URL.");
}

TEST_F(KestruneCLIServiceTest, RawAndJsonRunsReturnExitStatusesAsData)
{
    standIn.script(R"([{"match": ["context"], "steps": [{"stdout": "preparing\n{\"derivedDataPath\": \"/dd\"}\n"}, {"exit": 2}]}])");
    const CommandRunResult raw = QCoro::waitFor(
        service->runRaw(KestruneCLICommand::context, {"--project", "A"}, std::nullopt, {}, std::nullopt, {}));
    EXPECT_EQ(raw->exitCode, 2);

    const auto json = QCoro::waitFor(service->runJSON(KestruneCLICommand::context, {"--project", "A"},
                                                      KestruneContextJSONParser(), std::nullopt, {}, std::nullopt, {}));
    EXPECT_EQ(json->commandResult.exitCode, 2);
    EXPECT_EQ(json->parsedOutput, KestruneContextPayload{QStringLiteral("/dd")});

    // Without a fixture response the stand-in answers as on any machine without Xcode.
    const auto status = QCoro::waitFor(service->runJSON(KestruneCLICommand::status, {}, KestruneStatusJSONParser(),
                                                        std::nullopt, {}, std::nullopt, {}));
    EXPECT_EQ(status->commandResult.exitCode, 1);
    EXPECT_EQ(status->commandResult.stderr, "error: Xcode is not available on this platform.\n");
    EXPECT_EQ(status->parsedOutput, std::nullopt);

    const QList<QJsonObject> runs = standIn.runs();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0]["arguments"].toVariant().toStringList(), (QStringList{"context", "--project", "A"}));
    EXPECT_EQ(runs[1]["arguments"].toVariant().toStringList(), (QStringList{"context", "--project", "A", "--json"}));
    EXPECT_EQ(runs[2]["arguments"].toVariant().toStringList(), QStringList{"status"});
}

TEST_F(KestruneCLIServiceTest, StandardInputRuns)
{
    standIn.script(R"([{"match": ["ai", "read"], "steps": [{"readStdin": "input.txt"}, {"stdout": "read"}]},
                       {"match": ["ai", "ignore"], "steps": [{"stdout": "ignored"}, {"exit": 4}]},
                       {"match": ["ai", "noisy"], "steps": [{"flood": {"bytes": 5000000}}]}])");
    auto run = [&](const QString &word, const QString &input) {
        return QCoro::waitFor(service->runRaw(KestruneCLICommand::ai, {word}, std::nullopt, {}, std::nullopt, input, {}));
    };
    EXPECT_EQ(run(QStringLiteral("read"), QStringLiteral("h\u00E9llo\n"))->stdout, "read");
    EXPECT_EQ(test::readFile(standIn.filePath(QStringLiteral("input.txt"))), "h\xC3\xA9llo\n");
    EXPECT_EQ(run(QStringLiteral("read"), QString())->stdout, "read");
    EXPECT_EQ(test::readFile(standIn.filePath(QStringLiteral("input.txt"))), "");

    const CommandRunResult ignored = run(QStringLiteral("ignore"), QString(4 << 20, u'x'));
    EXPECT_EQ(ignored->exitCode, 4);
    EXPECT_EQ(ignored->stdout, "ignored");
    const CommandRunResult noisy = run(QStringLiteral("noisy"), QStringLiteral("x\n"));
    EXPECT_EQ(noisy->stderr.size(), 5000000);
}

TEST_F(KestruneCLIServiceTest, TrackedRunPublishesLinesWhileTheChildRuns)
{
    // A four-byte character reaches the application in two reads; the last line has no feed.
    standIn.script(R"([{"match": [], "steps": [
        {"stdout": "first\n"}, {"waitFile": "go"},
        {"stdoutHex": "f09f"}, {"sleep": 0.2}, {"stdoutHex": "98800a"},
        {"stderr": "warn\n"}, {"stdout": "a\nb"}, {"exit": 1}]}])");
    const auto handle = service->startTrackedCommand(KestruneCLICommand::build, {"--scheme", "App"}, std::nullopt, {},
                                                     std::nullopt);
    ASSERT_TRUE(handle);
    EXPECT_EQ(QCoro::waitFor(handle->output->receive())->line, "first");
    const KestruneTrackedCommandSnapshot running = *handle->snapshot();
    EXPECT_TRUE(running.isRunning);
    EXPECT_EQ(running.arguments, (QStringList{"--scheme", "App"}));
    EXPECT_EQ(running.stdout, "first\n");

    test::writeFile(standIn.filePath(QStringLiteral("go")), {});
    // The two pipes are read independently, so only the order within a stream is fixed.
    QStringList standardOutput, standardError;
    for (const QString &text : texts(drain(*handle)))
        (text.startsWith(QStringLiteral("stdout")) ? standardOutput : standardError).append(text);
    EXPECT_EQ(standardOutput, (QStringList{QStringLiteral("stdout:\U0001F600"), "stdout:a", "stdout:b"}));
    EXPECT_EQ(standardError, QStringList{"stderr:warn"});
    const CommandRunResult result = QCoro::waitFor(handle->waitForResult());
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(result->stdout, QStringLiteral("first\n\U0001F600\na\nb"));
    EXPECT_EQ(result->stderr, "warn\n");

    const KestruneTrackedCommandSnapshot done = *service->trackedCommandSnapshot(handle->id);
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_EQ(done.failureDescription, std::nullopt);
    EXPECT_EQ(done.outputLines.size(), 5);
    EXPECT_EQ(service->trackedCommandSummaries().size(), 1);
    EXPECT_EQ(service->trackedCommandDebugStats().completedCount, 1);
}

TEST_F(KestruneCLIServiceTest, TrackedRunsStopOnTheirTimeLimitOrACancel)
{
    standIn.script(R"([{"match": ["build", "stubborn"], "steps": [{"ignoreTerm": true},
                          {"grandchild": [{"pidFile": "grandchild.pid"}, {"sleep": 60}]}, {"sleep": 60}]},
                       {"match": [], "steps": [{"pidFile": "child.pid"}, {"sleep": 60}]}])");
    const auto build = KestruneCLICommand::build;

    QElapsedTimer clock;
    clock.start();
    const auto limited = service->startTrackedCommand(build, {"stubborn"}, std::nullopt, {}, 1.0);
    const CommandRunResult timedOut = QCoro::waitFor(limited->waitForResult());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(timedOut.error().description(), "Command '" + commandOf({"build", "stubborn"}) + "' timed out after 1.0 seconds.");
    EXPECT_EQ(limited->snapshot()->failureDescription, timedOut.error().description());
    const qint32 grandchild = test::readFile(standIn.filePath(QStringLiteral("grandchild.pid"))).toInt();
    EXPECT_TRUE(test::eventually([&] {
        const std::optional<ProcessInfo> info = ProcessTable::find(grandchild);
        return !info || info->isZombie();
    }));

    const auto cancelled = service->startTrackedCommand(build, {"quiet"}, std::nullopt, {}, std::nullopt);
    standIn.waitForFile(QStringLiteral("child.pid"));
    service->cancelTrackedCommand(cancelled->id);
    EXPECT_EQ(QCoro::waitFor(cancelled->waitForResult()).error(), KestruneCLIError::cancelled(commandOf({"build", "quiet"})));
    cancelled->cancel(); // after the finish: nothing changes
    EXPECT_EQ(cancelled->snapshot()->failureDescription, "Command '" + commandOf({"build", "quiet"}) + "' was cancelled.");
}

TEST_F(KestruneCLIServiceTest, TrackedRunInAFileFailsThroughItsHandle)
{
    const QString file = standIn.filePath(QStringLiteral("fixture.json"));
    const auto handle = service->startTrackedCommand(KestruneCLICommand::test, {}, file, {}, std::nullopt);
    ASSERT_TRUE(handle);
    EXPECT_TRUE(drain(*handle).isEmpty());
    const QString description = "Failed to launch command '" + commandOf({"test"}) + "': Working directory does not exist: " + file;
    EXPECT_EQ(QCoro::waitFor(handle->waitForResult()).error().description(), description);
    EXPECT_EQ(handle->snapshot()->failureDescription, description);
    EXPECT_TRUE(standIn.runs().isEmpty());
}

TEST_F(KestruneCLIServiceTest, StreamingDeliversStandardOutputLinesOnly)
{
    standIn.script(R"([{"match": ["run", "one"], "steps": [{"stdout": "x\n"}, {"stderr": "y\n"}, {"stdout": "z"}]},
                       {"match": ["run", "two"], "steps": [{"stdout": "other\n"}]},
                       {"match": ["run", "slow"], "steps": [{"pidFile": "slow.pid"}, {"sleep": 60}]}])");
    // A second command at the same time keeps its own record.
    const auto other = service->startTrackedCommand(KestruneCLICommand::run, {"two"}, std::nullopt, {}, std::nullopt);
    QStringList received;
    const CommandRunResult result = QCoro::waitFor(service->runStreaming(
        KestruneCLICommand::run, {"one"}, std::nullopt, {}, std::nullopt,
        [&](const QString &line) { received.append(line); }, {}));
    EXPECT_EQ(received, (QStringList{"x", "z"}));
    EXPECT_EQ(result->stderr, "y\n");
    EXPECT_EQ(QCoro::waitFor(other->waitForResult())->stdout, "other\n");
    EXPECT_EQ(service->trackedCommandSummaries().size(), 2);

    std::stop_source source;
    std::thread canceller([&] {
        standIn.waitForFile(QStringLiteral("slow.pid"));
        source.request_stop();
    });
    const CommandRunResult stopped = QCoro::waitFor(service->runStreaming(
        KestruneCLICommand::run, {"slow"}, std::nullopt, {}, std::nullopt, [](const QString &) {}, source.get_token()));
    canceller.join();
    EXPECT_EQ(stopped.error(), KestruneCLIError::cancelled(commandOf({"run", "slow"})));
}

TEST_F(KestruneCLIServiceTest, InteractiveSessionsWriteInOrderAndReadLines)
{
    standIn.script(R"([{"match": ["ai", "echo"], "steps": [{"stdout": "ready\n"}, {"echoStdin": "> "}]},
                       {"match": ["ai", "short"], "steps": [{"stdoutHex": "610d0a62ff630a"}, {"stdout": "ok"}, {"exit": 3}]}])");
    const auto echo = *service->startInteractiveSession(KestruneCLICommand::ai, {"echo"}, std::nullopt, {});
    EXPECT_EQ(QCoro::waitFor(echo->lines()->receive()), "ready");
    for (const char *text : {"one", "two", "three"})
        echo->writeLine(QString::fromLatin1(text));
    QStringList echoed;
    for (int i = 0; i < 3; ++i)
        echoed.append(*QCoro::waitFor(echo->lines()->receive()));
    EXPECT_EQ(echoed, (QStringList{"> one", "> two", "> three"}));
    echo->terminate();
    EXPECT_EQ(QCoro::waitFor(echo->waitForExit()), 15);
    echo->writeLine(QStringLiteral("after the end"));
    EXPECT_EQ(QCoro::waitFor(echo->lines()->receive()), std::nullopt);

    const auto brief = *service->startInteractiveSession(KestruneCLICommand::ai, {"short"}, std::nullopt, {});
    auto first = brief->waitForExit();
    auto second = brief->waitForExit();
    QStringList lines;
    while (std::optional<QString> line = QCoro::waitFor(brief->lines()->receive()))
        lines.append(*line);
    EXPECT_EQ(lines, (QStringList{"a\r", QStringLiteral("b\uFFFDc"), "ok"}));
    EXPECT_EQ(QCoro::waitFor(first), 3);
    EXPECT_EQ(QCoro::waitFor(second), 3);
    EXPECT_EQ(QCoro::waitFor(brief->waitForExit()), 3);
    brief->writeLine(QStringLiteral("nobody reads this"));
}

TEST_F(KestruneCLIServiceTest, ExternalCommandsThroughTheTool)
{
    struct Case
    {
        QByteArray steps;
        std::optional<QString> reason; // none: success
    };
    const std::vector<Case> cases{
        {R"([{"exit": 0}])", std::nullopt},
        {R"([{"exit": 1}])", QStringLiteral("Exit code 1")},
        {R"([{"stderr": "no such command\n"}, {"exit": 1}])", QStringLiteral("no such command")},
        {R"([{"stdout": "out\n"}, {"stderr": "err\n"}, {"exit": 4}])", QStringLiteral("err\n\nout")},
    };
    const QStringList arguments{"command", "cancel-external", "--pid", "512", "--reason", "a local build starts now"};
    for (const Case &c : cases) {
        standIn.script(R"([{"match": ["command", "cancel-external"], "steps": )" + c.steps + "}]");
        const auto result = QCoro::waitFor(service->performExternalCommand(
            KestruneExternalCommandRequest::cancel(512, QStringLiteral("a local build starts now")), {}));
        if (c.reason)
            EXPECT_EQ(result.error(), KestruneCLIError::failedToLaunch(commandOf(arguments), *c.reason));
        else
            EXPECT_TRUE(result.has_value());
    }
    EXPECT_EQ(standIn.runs().last()["arguments"].toVariant().toStringList(), arguments);
}
