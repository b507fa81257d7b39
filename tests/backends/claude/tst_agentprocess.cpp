#include "claudetestsupport.h"

#include "agent/runtime/agentprocessenvironment.h"
#include "agent/runtime/sessionlifecyclelog.h"
#include "backends/claude/agentstreamwriter.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;
using Event = AgentStreamEvent;
using test::ProcessRecorder;

namespace {

class AgentProcessTest : public testing::Test
{
protected:
    AgentProcessTest() { qputenv("FAKE_CLAUDE_LOG", record()); }
    ~AgentProcessTest() override
    {
        qunsetenv("FAKE_CLAUDE_LOG");
        qunsetenv("FAKE_CLAUDE_MODE");
    }

    QByteArray record() const { return QFile::encodeName(folder.path() + u"/record"_qs); }
    QStringList recorded(const QString &name) const
    {
        return QString::fromUtf8(test::readFile(folder.path() + u"/record/"_qs + name))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    std::shared_ptr<AgentProcess> process(const QByteArray &mode)
    {
        qputenv("FAKE_CLAUDE_MODE", mode);
        return AgentProcess::create(test::fakeClaudeConfiguration(folder.path()));
    }

    QTemporaryDir folder;
};

Event result(std::optional<QString> message, std::optional<QString> sessionID = std::nullopt)
{
    Event::Result result;
    result.resultMessage = std::move(message);
    result.sessionID = std::move(sessionID);
    return Event{result};
}

TEST_F(AgentProcessTest, OutputInPiecesBecomesEventsInOrder)
{
    const auto child = process("pieces");
    ProcessRecorder recorder;
    ASSERT_TRUE(child->start(recorder.handlers()));
    ASSERT_TRUE(recorder.waitForEvents(2));
    Event::Result expected;
    expected.sessionID = u"s"_qs;
    EXPECT_EQ(recorder.events(), (QList<Event>{Event{Event::MessageStop{}}, Event{expected}}));
    EXPECT_TRUE(child->isRunning());
    child->closeStdin();
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(child->state(), (AgentProcess::ProcessState{AgentProcess::ProcessState::Kind::terminated, 0, {}}));
    EXPECT_EQ(recorder.events().size(), 2);
}

TEST_F(AgentProcessTest, TheLastLineWithoutAFeedAndInvalidBytesAreParsedAtTheEnd)
{
    const auto unterminated = process("unterminated");
    ProcessRecorder first;
    ASSERT_TRUE(unterminated->start(first.handlers()));
    ASSERT_TRUE(first.waitForEnd());
    EXPECT_EQ(first.events(), (QList<Event>{Event{Event::MessageStop{}}, result(u"last words"_qs)}));

    const auto invalid = process("invalid-utf8");
    ProcessRecorder second;
    ASSERT_TRUE(invalid->start(second.handlers()));
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.events(),
              (QList<Event>{result(u"a\uFFFDb"_qs), Event{Event::MessageStop{}}}));
}

TEST_F(AgentProcessTest, StartsOnceAtATimeAndAgainAfterTheEnd)
{
    const auto child = process("wait");
    EXPECT_EQ(child->send("x\n").error(),
              AgentError{AgentError::StdinWriteFailed{u"Process is not running"_qs}});
    ProcessRecorder recorder;
    ASSERT_TRUE(child->start(recorder.handlers()));
    EXPECT_EQ(child->start({}).error(),
              AgentError{AgentError::ProcessLaunchFailed{u"Process is already running"_qs}});
    child->closeStdin();
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_FALSE(child->send("x\n"));

    ProcessRecorder again;
    ASSERT_TRUE(child->start(again.handlers()));
    EXPECT_TRUE(child->isRunning());
    child->closeStdin();
    ASSERT_TRUE(again.waitForEnd());
    EXPECT_EQ(recorded(u"runs"_qs), QStringList{u"2"_qs});
}

TEST_F(AgentProcessTest, ALaunchFailureLeavesTheFailedState)
{
    AgentProcessConfiguration configuration = test::fakeClaudeConfiguration(folder.path());
    configuration.binaryPath = folder.path() + u"/missing-claude"_qs;
    const auto child = AgentProcess::create(configuration);
    ProcessRecorder recorder;
    const auto started = child->start(recorder.handlers());
    ASSERT_FALSE(started);
    ASSERT_TRUE(started.error().is<AgentError::ProcessLaunchFailed>());
    EXPECT_EQ(child->state().kind, AgentProcess::ProcessState::Kind::failed);
    EXPECT_FALSE(recorder.ended());
    EXPECT_TRUE(child->waitForTermination().isFinished());
}

TEST_F(AgentProcessTest, LaunchesWithTheArgumentsEnvironmentAndTranscript)
{
    QTemporaryDir logs;
    AgentProcessConfiguration configuration = test::fakeClaudeConfiguration(folder.path());
    configuration.mcpServerURL = u"http://127.0.0.1:4711/mcp/secret-token.1"_qs;
    configuration.projectID = u"project-7"_qs;
    configuration.permissionMode = u"default"_qs;
    configuration.additionalArguments = {u"--settings"_qs, u"http://127.0.0.1:4711/mcp/secret-token.1"_qs};
    configuration.sessionLog = std::make_shared<SessionLifecycleLog>(
        u"worktree"_qs, std::nullopt, u"claude"_qs, QUuid::createUuid(), logs.path(),
        SessionTranscriptWriter::RetentionPolicy{});
    qputenv("FAKE_CLAUDE_MODE", "chat");
    const auto child = AgentProcess::create(configuration);
    ProcessRecorder recorder;
    ASSERT_TRUE(child->start(recorder.handlers()));
    ASSERT_TRUE(child->send(AgentStreamWriter::encodeUserMessage(u"hello"_qs, {})));
    ASSERT_TRUE(recorder.waitForEvents(8));
    child->closeStdin();
    ASSERT_TRUE(recorder.waitForEnd());

    QStringList arguments = recorded(u"args"_qs);
    ASSERT_EQ(arguments.takeLast(), u"--"_qs);
    EXPECT_EQ(arguments, configuration.arguments());
    const QStringList environment = recorded(u"env"_qs);
    const QProcessEnvironment expected = AgentProcessEnvironment::mergedEnvironment(
        configuration.binaryPath, configuration.projectID, configuration.mcpServerURL,
        qint32(QCoreApplication::applicationPid()), QProcessEnvironment::systemEnvironment());
    for (const QString &name : {u"TERM"_qs, u"NO_COLOR"_qs, u"PATH"_qs, u"KESTRUNE_MCP_URL"_qs,
                                u"KESTRUNE_PROJECT_ID"_qs, u"KESTRUNE_COMMAND_OWNER_PID"_qs})
        EXPECT_TRUE(environment.contains(name + u'=' + expected.value(name))) << name.toStdString();
    EXPECT_TRUE(environment.contains(u"TERM=dumb"_qs));
    EXPECT_TRUE(environment.contains(u"NO_COLOR=1"_qs));
    EXPECT_TRUE(expected.value(u"PATH"_qs).startsWith(QFileInfo(configuration.binaryPath).path() + u':'));

    ASSERT_TRUE(child->debugLogPath());
    EXPECT_EQ(*child->debugLogPath(), configuration.sessionLog->detailsLogURL());
    // Written in order on the transcript's own thread; the exit line comes last.
    QString transcript;
    ASSERT_TRUE(test::eventually([&] {
        transcript = QString::fromUtf8(test::readFile(*child->debugLogPath()));
        return transcript.contains(u"=== Process exited code=0 ==="_qs);
    }));
    EXPECT_FALSE(transcript.contains(u"secret-token"_qs));
    EXPECT_TRUE(transcript.contains(u"Args: --input-format stream-json"_qs));
    EXPECT_TRUE(transcript.contains(u"--settings http://127.0.0.1:4711/mcp/<redacted>"_qs));
    EXPECT_TRUE(transcript.contains(u"[STDIN] {\"message\""_qs));
    EXPECT_TRUE(transcript.contains(u"[STDOUT] {\"type\":\"system\""_qs));
    EXPECT_TRUE(transcript.contains(u"[EVENT] systemInit(sessionID: \"fake-session\""_qs));
    EXPECT_TRUE(transcript.contains(u"[EVENT] result("_qs));
    EXPECT_TRUE(transcript.contains(u"=== Process exited code=0 ==="_qs));

    SessionLifecycleLog::waitForQueuedLines();
    const QString lifecycle
        = QString::fromUtf8(test::readFile(configuration.sessionLog->folderURL() + u"/lifecycle.log"_qs));
    EXPECT_TRUE(lifecycle.contains(u"process-started"_qs));
    EXPECT_TRUE(lifecycle.contains(u"process-exited"_qs));
}

TEST_F(AgentProcessTest, ConcurrentSendsArriveWholeAndInOrder)
{
    const auto child = process("chat");
    ProcessRecorder recorder;
    ASSERT_TRUE(child->start(recorder.handlers()));
    const auto sender = [&child](char tag) {
        for (int index = 0; index < 200; ++index)
            (void)child->send(QByteArray("{\"type\":\"note\",\"from\":\"") + tag + "\",\"n\":"
                              + QByteArray::number(index) + ",\"pad\":\"" + QByteArray(3000, tag)
                              + "\"}\n");
    };
    std::thread first(sender, 'a');
    std::thread second(sender, 'b');
    first.join();
    second.join();
    child->closeStdin();
    ASSERT_TRUE(recorder.waitForEnd());

    const QStringList lines = recorded(u"stdin"_qs);
    ASSERT_EQ(lines.size(), 400);
    QMap<QChar, int> next;
    for (const QString &line : lines) {
        const QChar tag = line.at(23);
        ASSERT_TRUE(line.endsWith(QString(3000, tag) + u"\"}"_qs)) << line.left(40).toStdString();
        EXPECT_TRUE(line.contains(u"\"n\":"_qs + QString::number(next[tag]++) + u','));
    }
}

TEST_F(AgentProcessTest, TerminateStopsTheTreeAndKillsAStubbornChild)
{
    const auto stubborn = process("stubborn");
    ProcessRecorder recorder;
    ASSERT_TRUE(stubborn->start(recorder.handlers()));
    ASSERT_TRUE(recorder.waitForEvents(1));
    stubborn->terminate();
    ASSERT_TRUE(recorder.waitForEnd());
    stubborn->waitForTermination().waitForFinished();
    EXPECT_FALSE(stubborn->terminationFailure());
    EXPECT_EQ(stubborn->terminatedExitCode(), 9); // killed, not ended by SIGTERM
    EXPECT_FALSE(stubborn->isRunning());
}

TEST_F(AgentProcessTest, WhatTheChildLeftBehindIsStoppedAtItsExit)
{
    const auto child = process("grandchild");
    ProcessRecorder recorder;
    ASSERT_TRUE(child->start(recorder.handlers()));
    ASSERT_TRUE(recorder.waitForEnd());
    ASSERT_FALSE(recorder.events().isEmpty());
    const qint32 grandchild = recorder.events().first().get<Event::SystemInit>()->sessionID->toInt();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::eventually([&] { return test::processGone(grandchild); }, 10s));
    child->waitForTermination().waitForFinished();
}

TEST_F(AgentProcessTest, AnEndlessLineStopsTheChildWithAnError)
{
    const auto child = process("flood");
    child->setMaximumPendingLineBytes(1024 * 1024);
    ProcessRecorder recorder;
    ASSERT_TRUE(child->start(recorder.handlers()));
    ASSERT_TRUE(recorder.waitForEnd());
    const QList<Event> events = recorder.events();
    ASSERT_EQ(events.size(), 1);
    const auto *error = events.first().get<Event::StreamError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, u"output_line_too_long"_qs);
    EXPECT_EQ(error->message,
              u"The agent printed a line longer than 1048576 bytes; it was stopped."_qs);
    child->waitForTermination().waitForFinished();
}

} // namespace
