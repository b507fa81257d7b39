#include "claudetestsupport.h"

#include "support/testsupport.h"

#include <QJsonDocument>

using namespace kestrune;
using namespace std::chrono_literals;
using Event = AgentStreamEvent;
using Case = AgentStreamEvent::Case;
using test::StreamReader;

namespace {

class ClaudeBackendTest : public test::ClaudeBackendFixture
{
protected:
    StreamReader start(const QByteArray &mode, AgentBackendConfiguration configuration)
    {
        qputenv("FAKE_CLAUDE_MODE", mode);
        auto started = backend->start(std::move(configuration));
        EXPECT_TRUE(started);
        return StreamReader(started ? *started : std::make_shared<AsyncChannel<Event>>());
    }
    StreamReader start(const QByteArray &mode = "chat") { return start(mode, configuration()); }

    void say(const QString &text)
    {
        ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{text, {}, std::nullopt}}));
    }
    QList<Event::Result> results(const QList<Event> &events)
    {
        QList<Event::Result> found;
        for (const Event &event : events) {
            if (const auto *result = event.get<Event::Result>())
                found.append(*result);
        }
        return found;
    }
    qsizetype count(const QList<Event> &events, Case eventCase)
    {
        return std::count_if(events.cbegin(), events.cend(),
                             [eventCase](const Event &e) { return e.eventCase() == eventCase; });
    }
};

TEST_F(ClaudeBackendTest, ChatTurnsPermissionAnswersAndModes)
{
    AgentBackendConfiguration configuration = this->configuration();
    configuration.model = u"claude-sonnet-4-6"_qs;
    configuration.readOnlyDirectories = {u"/ro"_qs};
    configuration.additionalDirectories = {u"/rw"_qs};
    StreamReader stream = start("chat", configuration);
    EXPECT_TRUE(backend->isRunning());
    EXPECT_FALSE(backend->supportsSilentSessionResume());
    EXPECT_TRUE(backend->debugLogPath());
    ASSERT_TRUE(backend->send({AgentBackendCommand::CancelQueuedPrompt{QUuid::createUuid()}}));
    ASSERT_TRUE(backend->send({AgentBackendCommand::UpdateConfiguration{configuration}}));

    say(u"hello"_qs);
    ASSERT_TRUE(stream.waitForCase(Case::result));
    EXPECT_TRUE(backend->supportsSilentSessionResume());
    ASSERT_TRUE(stream.received().first().get<Event::SystemInit>());
    EXPECT_EQ(stream.received().first().get<Event::SystemInit>()->model, u"claude-sonnet-4-6"_qs);

    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessageNext{u"use-tool please"_qs, {}, std::nullopt}}));
    const std::optional<Event> request = stream.waitForCase(Case::permissionRequest);
    ASSERT_TRUE(request);
    const Event::PermissionRequest permission = *request->get<Event::PermissionRequest>();
    EXPECT_EQ(permission.requestID, u"perm-2"_qs);
    EXPECT_EQ(permission.toolName, u"Write"_qs);
    EXPECT_EQ(backend->classifyPermissionRequest(permission).kind,
              PermissionAction::Kind::presentToUser);
    AgentJSONValue::Object edited = permission.input;
    edited.insert(u"content"_qs, AgentJSONValue::string(u"edited"_qs));
    ASSERT_TRUE(backend->send({AgentBackendCommand::RespondToPermission{
        permission.requestID, true, edited, std::nullopt}}));
    ASSERT_TRUE(backend->send({AgentBackendCommand::SetPermissionMode{u"plan"_qs}}));
    stream.waitFor(stream.received().size() + 8);
    while (results(stream.received()).size() < 2)
        ASSERT_TRUE(stream.waitForCase(Case::result)) << "no second result";

    const QList<Event::Result> turns = results(stream.received());
    ASSERT_EQ(turns.size(), 2);
    EXPECT_DOUBLE_EQ(*turns.at(0).costUSD, 0.1); // running totals 0.1 and 0.2
    EXPECT_NEAR(*turns.at(1).costUSD, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(*turns.at(1).durationSeconds, 1.5);
    EXPECT_EQ(backend->turnCostLedger().cliVersion, u"2.1.300"_qs);

    // The tool reads the mode change once its turn is done.
    ASSERT_TRUE(test::eventually([&] { return recorded(u"stdin"_qs).size() >= 4; }));
    const QStringList input = recorded(u"stdin"_qs);
    EXPECT_EQ(QJsonDocument::fromJson(input.at(0).toUtf8()).object().value(u"type"_qs).toString(), u"user"_qs);
    const QJsonObject answer = QJsonDocument::fromJson(input.at(2).toUtf8()).object();
    EXPECT_EQ(answer.value(u"response"_qs)[u"request_id"_qs].toString(), u"perm-2"_qs);
    EXPECT_EQ(answer.value(u"response"_qs)[u"response"_qs][u"updatedInput"_qs].toObject(),
              test::jsonObject(R"({"file_path":"notes.txt","content":"edited"})"));
    EXPECT_TRUE(input.at(3).contains(u"\"request_id\":\"set-permission-mode-"_qs));
    EXPECT_TRUE(input.at(3).contains(u"\"mode\":\"plan\""_qs));

    const QStringList arguments = runArguments().value(0);
    EXPECT_EQ(arguments.mid(7), (QStringList{u"--add-dir"_qs, u"/rw"_qs, u"--add-dir"_qs, u"/ro"_qs,
                                             u"--model"_qs, u"claude-sonnet-4-6"_qs}));

    backend->terminate();
    EXPECT_TRUE(stream.waitForEnd());
    EXPECT_FALSE(backend->isRunning());
    backend->waitForTermination().waitForFinished();
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"late"_qs, {}, std::nullopt}}));
}

TEST_F(ClaudeBackendTest, SendBeforeAnyStartWritesNothing)
{
    EXPECT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"hi"_qs, {}, std::nullopt}}));
    EXPECT_FALSE(backend->isRunning());
    EXPECT_FALSE(backend->debugLogPath());
    EXPECT_TRUE(backend->waitForTermination().isFinished());
}

TEST_F(ClaudeBackendTest, QuestionsAreParsedFromTheToolInput)
{
    StreamReader stream = start();
    say(u"ask me"_qs);
    const std::optional<Event> request = stream.waitForCase(Case::permissionRequest);
    ASSERT_TRUE(request);
    const PermissionAction action = backend->classifyPermissionRequest(*request->get<Event::PermissionRequest>());
    EXPECT_EQ(action.kind, PermissionAction::Kind::userInput);
    ASSERT_EQ(action.questions.size(), 1);
    EXPECT_EQ(action.questions.first(),
              (Event::StructuredQuestion{u"Which colour?"_qs, u"Colour"_qs,
                                         {{u"Red"_qs, u"warm"_qs}, {u"Blue"_qs, QString()}}, false}));
    EXPECT_EQ(action.rawInput, request->get<Event::PermissionRequest>()->input);
}

TEST_F(ClaudeBackendTest, UnsupportedControlRequestsAreDeclined)
{
    StreamReader stream = start();
    say(u"hook"_qs);
    const std::optional<Event> error = stream.waitForCase(Case::error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get<Event::StreamError>()->controlRequestID, u"hook-1"_qs);
    ASSERT_TRUE(stream.waitForCase(Case::result));
    ASSERT_TRUE(test::eventually([&] { return recorded(u"stdin"_qs).size() >= 2; }));
    EXPECT_EQ(QJsonDocument::fromJson(recorded(u"stdin"_qs).at(1).toUtf8()).object(),
              test::jsonObject(R"({"type":"control_response","response":{"subtype":"error","request_id":"hook-1","error":"The provider requested an unsupported blocking interaction"}})"));
}

TEST_F(ClaudeBackendTest, AChildThatDoesNotKeepItsIdentityIsStopped)
{
    AgentBackendConfiguration preserving = configuration();
    preserving.sessionID = u"original"_qs;
    preserving.continuationPolicy = AgentSessionContinuationPolicy::preserveOriginalThread;
    StreamReader stream = start("other-session", preserving);
    say(u"hello"_qs);
    ASSERT_TRUE(stream.waitForEnd());
    ASSERT_EQ(stream.received().size(), 1);
    EXPECT_EQ(stream.received().first(),
              Event{Event::StreamError{u"The provider could not restore the conversation with its original identity."_qs}});
    EXPECT_FALSE(backend->isRunning());

    AgentBackendConfiguration normal = configuration();
    normal.sessionID = u"original"_qs;
    StreamReader second = start("other-session", normal);
    say(u"hello"_qs);
    const std::optional<Event> init = second.waitForCase(Case::systemInit);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->get<Event::SystemInit>()->sessionID, u"other-session"_qs);
    EXPECT_TRUE(second.waitForCase(Case::result));
}

TEST_F(ClaudeBackendTest, ASecondStartEndsTheFirstStream)
{
    StreamReader first = start("wait");
    StreamReader second = start("chat");
    EXPECT_TRUE(first.waitForEnd());
    EXPECT_TRUE(first.received().isEmpty());
    say(u"hello"_qs);
    EXPECT_TRUE(second.waitForCase(Case::result));
    backend->waitForTermination().waitForFinished(); // the first child was stopped
}

TEST_F(ClaudeBackendTest, CrashesBeforeAResultAreResumedThreeTimes)
{
    qputenv("FAKE_CLAUDE_CRASHES", "3");
    StreamReader stream = start("crash");
    // Each crashed child announced the session first, so each restart resumes it.
    for (int run = 1; run <= 4; ++run) {
        ASSERT_TRUE(test::eventually([&] { return recorded(u"runs"_qs) == QStringList{QString::number(run)}; }, 20s));
        say(u"hello"_qs);
    }
    ASSERT_TRUE(stream.waitForCase(Case::result));
    const QList<QStringList> runs = runArguments();
    ASSERT_EQ(runs.size(), 4);
    EXPECT_FALSE(runs.at(0).contains(u"--resume"_qs));
    for (int index = 1; index < 4; ++index)
        EXPECT_EQ(runs.at(index).mid(7, 2), (QStringList{u"--resume"_qs, u"fake-session"_qs}));
    EXPECT_EQ(count(stream.received(), Case::error), 0);
    EXPECT_FALSE(stream.received().isEmpty());
}

TEST_F(ClaudeBackendTest, AFourthCrashInARowEndsTheStream)
{
    qputenv("FAKE_CLAUDE_CRASHES", "9");
    StreamReader stream = start("crash");
    for (int run = 1; run <= 4; ++run) {
        ASSERT_TRUE(test::eventually([&] { return recorded(u"runs"_qs) == QStringList{QString::number(run)}; }, 20s));
        say(u"hello"_qs);
    }
    ASSERT_TRUE(stream.waitForEnd());
    const Event::StreamError failure = *stream.received().last().get<Event::StreamError>();
    EXPECT_EQ(failure.message, u"Claude process exited unexpectedly and could not be restarted."_qs);
    EXPECT_EQ(failure.code, u"process_recovery_failed"_qs);
    EXPECT_EQ(failure.sessionErrorCode, SessionError::Code::recoveryFailed);
    EXPECT_EQ(failure.exitCode, 1);
    EXPECT_EQ(count(stream.received(), Case::error), 1);
}

TEST_F(ClaudeBackendTest, UnattendedCrashesAndUnknownSessionsAreNotResumed)
{
    AgentBackendConfiguration unattended = configuration();
    unattended.executionPolicy = AgentExecutionPolicy::unattended;
    qputenv("FAKE_CLAUDE_CRASHES", "9");
    StreamReader stream = start("crash", unattended);
    say(u"hello"_qs);
    ASSERT_TRUE(stream.waitForEnd());
    EXPECT_EQ(stream.received().last().get<Event::StreamError>()->exitCode, 1);
    EXPECT_EQ(recorded(u"runs"_qs), QStringList{u"1"_qs});

    // A child that ends before naming its session leaves nothing to resume.
    StreamReader silent = start("silent");
    ASSERT_TRUE(silent.waitForEnd());
    ASSERT_EQ(silent.received().size(), 1);
    EXPECT_EQ(silent.received().first().get<Event::StreamError>()->code, u"process_recovery_failed"_qs);
    EXPECT_EQ(recorded(u"runs"_qs), QStringList{u"2"_qs});
}

TEST_F(ClaudeBackendTest, AnEndAfterAResultIsNormalAndAStopIsSilent)
{
    StreamReader stream = start();
    say(u"hello"_qs);
    ASSERT_TRUE(stream.waitForCase(Case::result));
    backend->interrupt(); // the fake tool does not handle SIGINT and ends
    ASSERT_TRUE(stream.waitForEnd());
    EXPECT_EQ(count(stream.received(), Case::error), 0);
    EXPECT_EQ(recorded(u"runs"_qs), QStringList{u"1"_qs});

    StreamReader stopped = start("wait");
    backend->terminate();
    ASSERT_TRUE(stopped.waitForEnd());
    EXPECT_TRUE(stopped.received().isEmpty());
    backend->waitForTermination().waitForFinished();
}

} // namespace
