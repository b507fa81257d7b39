// The backend's prompt path against the relay agent: content blocks, turn ends, the queue,
// send-next, errors, incoming messages and the agent's exit.
#include "acpagentpeer.h"

#include "agent/agentattachment.h"
#include "backends/acp/acpbackend.h"
#include "agent/runtime/alwaysallowedtoolstore.h"
#include "chat/prompts.h"
#include "session/agentsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using Case = AgentStreamEvent::Case;

namespace {

using PromptTest = ACPBackendTest;

QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonObject stopReason(const char *reason)
{
    return QJsonObject{{QStringLiteral("stopReason"), QString::fromUtf8(reason)}};
}

std::optional<AgentStreamEvent::SteeringQueue> nextQueue(EventReader &events)
{
    const auto event = events.nextOf(Case::steeringQueueUpdated);
    if (!event)
        return std::nullopt;
    return *event->get<AgentStreamEvent::SteeringQueue>();
}

AgentStreamEvent::SteeringQueue queue(qint64 steering, QList<QUuid> released = {})
{
    return {steering, 0, std::move(released)};
}

TEST_F(PromptTest, PromptCarriesTheSystemPromptOnceTheReminderAndImages)
{
    AgentBackendConfiguration configuration = this->configuration();
    configuration.systemPromptAppend = QStringLiteral("Answer briefly.");
    startRunning(ACPProviderDefinition::openCode(), configuration);
    const QString image = folder.filePath(QStringLiteral("shot.png"));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PNGDATA");
    file.close();
    AgentAttachment png;
    png.mimeType = QStringLiteral("image/png");
    png.storedURL = image;
    AgentAttachment directory;
    directory.mimeType = QStringLiteral("image/png"); // a folder is a path whatever its type
    directory.storedURL = folder.path();
    directory.isDirectory = true;

    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{
                                   QStringLiteral("First fix the build. Then run the tests!"),
                                   {png, directory}, std::nullopt}})
                    .has_value());
    const QJsonObject first = peer.expect(QStringLiteral("session/prompt"));
    EXPECT_EQ(first.value(QStringLiteral("params")).toObject().value(QStringLiteral("sessionId")).toString(), u"ses_1");
    const QJsonArray blocks = first.value(QStringLiteral("params")).toObject().value(QStringLiteral("prompt")).toArray();
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks[0].toObject().value(QStringLiteral("text")).toString(),
              u"Answer briefly.\n\n"_qs + Prompts::acpSystemBoundary());
    EXPECT_EQ(blocks[1].toObject().value(QStringLiteral("text")).toString(),
              Prompts::attachmentPaths(folder.path(), QStringLiteral("First fix the build. Then run the tests!")));
    EXPECT_EQ(blocks[2].toObject().value(QStringLiteral("text")).toString(),
              Prompts::openCodeMandatoryTaskLifecycleReminder());
    EXPECT_EQ(blocks[3].toObject(), jsonObject(R"({"type":"image","data":"UE5HREFUQQ==","mimeType":"image/png"})"));
    // The ordered prompt gets a starting plan.
    const auto plan = events->nextOf(Case::assistantMessage);
    ASSERT_TRUE(plan);
    const auto &blocksShown = plan->get<AgentStreamEvent::AssistantMessageSnapshot>()->contentBlocks;
    const auto *todoWrite = std::get_if<AgentStreamEvent::StreamContentBlock::ToolUse>(&blocksShown[0].value);
    ASSERT_TRUE(todoWrite);
    EXPECT_EQ(todoWrite->name, u"TodoWrite");
    EXPECT_EQ(AgentJSONValue::toJsonObject(todoWrite->input),
              jsonObject(R"({"todos":[{"id":"cursor-task-0","content":"fix the build","status":"in_progress"},
                                     {"id":"cursor-task-1","content":"run the tests","status":"pending"}]})"));

    peer.reply(first, stopReason("end_turn"));
    ASSERT_TRUE(events->nextOf(Case::result));

    // "/compact" carries neither the system prompt nor the reminder.
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{QStringLiteral("  /Compact please\n"), {}, std::nullopt}}).has_value());
    const QJsonObject compact = peer.expect(QStringLiteral("session/prompt"));
    EXPECT_EQ(promptTexts(compact), QStringList{QStringLiteral("  /Compact please\n")});
    EXPECT_TRUE(events->nextOf(Case::contextCompactionStarted));
    peer.sendUpdate(jsonObject(R"({"sessionUpdate":"agent_message_chunk","messageId":"m1","content":{"type":"text","text":"summary"}})"));
    peer.reply(compact, stopReason("end_turn"));
    const auto finished = events->next();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->eventCase(), Case::contextCompactionFinished); // the summary was hidden

    // The system prompt went out once per session.
    const QJsonObject later = sendPrompt(QStringLiteral("hello"));
    EXPECT_EQ(promptTexts(later),
              (QStringList{QStringLiteral("hello"), Prompts::openCodeTaskLifecycleReminder()}));
}

TEST_F(PromptTest, TurnEndsWithTheAgentsAnswerAndItsStopReason)
{
    startRunning();
    const QJsonObject prompt = sendPrompt(QStringLiteral("hi"));
    peer.sendUpdate(jsonObject(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hello"}})"));
    // Another session's update, an unknown response id and a non-object result change nothing.
    peer.send(jsonObject(R"({"jsonrpc":"2.0","id":999,"result":{}})"));
    peer.send(jsonObject(R"({"jsonrpc":"2.0","id":7,"error":"not an object","result":{}})"));
    peer.reply(prompt, stopReason("max_tokens"));
    QList<Case> cases;
    std::optional<AgentStreamEvent::Result> result;
    while (const auto event = events->next()) {
        cases.append(event->eventCase());
        if (const auto *r = event->get<AgentStreamEvent::Result>()) {
            result = *r;
            break;
        }
    }
    EXPECT_EQ(cases, (QList<Case>{Case::turnActivityStarted, Case::contentBlockStart,
                                  Case::contentBlockDelta, Case::contentBlockStop, Case::messageStop,
                                  Case::result}));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isError);
    EXPECT_EQ(result->resultMessage, u"OpenCode stopped after reaching the token limit."_qs);
    EXPECT_EQ(result->sessionID, u"ses_1"_qs);
}

TEST_F(PromptTest, PromptsDuringATurnWaitAndGoOutTogether)
{
    startRunning();
    const QJsonObject running = sendPrompt(QStringLiteral("first"));
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    int expected = 0;
    const QList<std::pair<QString, QUuid>> prompts{{u"a"_qs, a}, {u"b"_qs, b}, {u"c"_qs, c}};
    for (const auto &[text, id] : prompts) {
        ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{text, {}, id}}).has_value());
        EXPECT_EQ(nextQueue(*events), queue(++expected));
    }
    // Cancelling an id that is not queued does nothing.
    ASSERT_TRUE(backend->send({AgentBackendCommand::CancelQueuedPrompt{QUuid::createUuid()}}).has_value());
    EXPECT_TRUE(peer.staysQuiet());

    peer.reply(running, stopReason("end_turn"));
    EXPECT_EQ(nextQueue(*events), queue(0, {a, b, c}));
    const QJsonObject joined = peer.expect(QStringLiteral("session/prompt"));
    EXPECT_EQ(promptTexts(joined).value(0), u"a\n\nb\n\nc");
    EXPECT_EQ(joined.value(QStringLiteral("id")).toInt(), running.value(QStringLiteral("id")).toInt() + 1);
}

TEST_F(PromptTest, SendNextCancelsTheTurnAndGoesFirst)
{
    startRunning();
    const QJsonObject running = sendPrompt(QStringLiteral("long task"));
    const QUuid queued = QUuid::createUuid(), next = QUuid::createUuid();
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"later"_qs, {}, queued}}).has_value());
    EXPECT_EQ(nextQueue(*events), queue(1));
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessageNext{u"now"_qs, {}, next}}).has_value());
    const QJsonObject cancel = peer.expect(QStringLiteral("session/cancel"));
    EXPECT_EQ(cancel.value(QStringLiteral("params")).toObject(), jsonObject(R"({"sessionId":"ses_1"})"));

    peer.reply(running, stopReason("cancelled"));
    const auto result = events->nextOf(Case::result);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->get<AgentStreamEvent::Result>()->isInterrupted);
    EXPECT_EQ(nextQueue(*events), queue(1, {next}));
    const QJsonObject sentNext = peer.expect(QStringLiteral("session/prompt"));
    EXPECT_EQ(promptTexts(sentNext).value(0), u"now");

    peer.reply(sentNext, stopReason("end_turn"));
    EXPECT_EQ(nextQueue(*events), queue(0, {queued}));
    EXPECT_EQ(promptTexts(peer.expect(QStringLiteral("session/prompt"))).value(0), u"later");
}

TEST_F(PromptTest, UserStopDropsTheQueuedPrompts)
{
    startRunning();
    const QJsonObject running = sendPrompt(QStringLiteral("work"));
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"then this"_qs, {}, QUuid::createUuid()}}).has_value());
    EXPECT_EQ(nextQueue(*events), queue(1));
    backend->interrupt();
    peer.expect(QStringLiteral("session/cancel"));
    peer.reply(running, stopReason("cancelled"));
    EXPECT_EQ(nextQueue(*events), queue(0));
    EXPECT_TRUE(peer.staysQuiet());
}

struct PromptErrorCase
{
    const char *name;
    const char *error;
    QString message;
    std::optional<QString> code;
};

TEST_F(PromptTest, PromptErrorEndsTheTurnAndDropsTheQueue)
{
    startRunning();
    const PromptErrorCase cases[] = {
        {"rate limit by status", R"({"code":-32603,"message":"busy","data":{"http_status":429}})",
         QStringLiteral("busy"), QStringLiteral("rate_limit")},
        {"usage text in data", R"({"code":-32603,"message":"x","data":{"message":"  Usage limit reached "}})",
         QStringLiteral("Usage limit reached"), QStringLiteral("rate_limit")},
        {"no message", R"({"code":-32603,"message":"   "})", QStringLiteral("ACP prompt failed"),
         QStringLiteral("-32603")},
    };
    for (const PromptErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject running = sendPrompt(QStringLiteral("go"));
        ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"waiting"_qs, {}, QUuid::createUuid()}}).has_value());
        EXPECT_EQ(nextQueue(*events), queue(1));
        peer.replyError(running, jsonObject(c.error));
        const auto error = events->next();
        ASSERT_TRUE(error && error->get<AgentStreamEvent::StreamError>());
        EXPECT_EQ(error->get<AgentStreamEvent::StreamError>()->message, c.message);
        EXPECT_EQ(error->get<AgentStreamEvent::StreamError>()->code, c.code);
        EXPECT_EQ(events->next()->get<AgentStreamEvent::SteeringQueue>()->steering, 0);
        const auto result = events->next();
        ASSERT_TRUE(result && result->get<AgentStreamEvent::Result>());
        EXPECT_TRUE(result->get<AgentStreamEvent::Result>()->isError);
        EXPECT_EQ(result->get<AgentStreamEvent::Result>()->resultMessage, c.message);
        EXPECT_TRUE(peer.staysQuiet());
    }
    AgentStreamEvent::StreamError limit{QStringLiteral("x"), QStringLiteral("rate_limit")};
    EXPECT_EQ(backend->classifyError(limit), SessionError::Kind::rateLimit);
}

TEST_F(PromptTest, OversizedImageIsLeftOutWithAnErrorNamingIt)
{
    startRunning();
    const QString image = folder.filePath(QStringLiteral("huge.png"));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(ACPBackend::maximumImageAttachmentBytes + 1)); // sparse
    file.close();
    AgentAttachment png;
    png.mimeType = QStringLiteral("image/png");
    png.storedURL = image;
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"look"_qs, {png}, std::nullopt}}).has_value());
    const auto error = events->nextOf(Case::error);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->get<AgentStreamEvent::StreamError>()->message.endsWith(image));
    const QJsonObject prompt = peer.expect(QStringLiteral("session/prompt"));
    const QJsonArray blocks = prompt.value(QStringLiteral("params")).toObject().value(QStringLiteral("prompt")).toArray();
    EXPECT_TRUE(std::none_of(blocks.begin(), blocks.end(), [](const QJsonValue &b) {
        return b.toObject().value(QStringLiteral("type")).toString() == u"image";
    }));
}

TEST_F(PromptTest, AgentRequestsTheClientDoesNotServeAreRefused)
{
    startRunning();
    peer.send(jsonObject(R"({"jsonrpc":"2.0","id":7,"method":"fs/read_text_file","params":[1]})"));
    const auto refusal = peer.receive();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, jsonObject(R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,
        "message":"Unsupported ACP server request: fs/read_text_file"}})"));
    // A request with a string id cannot be answered.
    peer.send(jsonObject(R"({"jsonrpc":"2.0","id":"7","method":"terminal/create"})"));
    EXPECT_TRUE(peer.staysQuiet());
}

TEST_F(PromptTest, SendingBeforeTheSessionStartedFails)
{
    makeBackend(ACPProviderDefinition::openCode());
    const auto sent = backend->send({AgentBackendCommand::SendMessage{u"hi"_qs, {}, std::nullopt}});
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().errorDescription(), u"Agent session has not been started");
}

TEST_F(PromptTest, AgentExitDuringATurnClosesItAndEndsTheStream)
{
    startRunning();
    sendPrompt(QStringLiteral("work"));
    peer.sendUpdate(jsonObject(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"par"}})"));
    peer.disconnect();
    const QList<AgentStreamEvent> rest = events->rest();
    ASSERT_GE(rest.size(), 2);
    EXPECT_TRUE(rest[rest.size() - 2].get<AgentStreamEvent::Result>());
    const auto *error = rest.back().get<AgentStreamEvent::StreamError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, u"OpenCode process exited unexpectedly and could not be restarted."_qs);
    EXPECT_EQ(error->exitCode, 3);
    EXPECT_TRUE(events->stream()->hasEnded());
}

// The backend under the session core: started on the session's pool thread, a turn shown as
// the assistant's message.
TEST_F(PromptTest, ChatRunsThroughTheSession)
{
    makeBackend(ACPProviderDefinition::openCode());
    const auto tools = AlwaysAllowedToolStore::inMemory();
    AgentSession session(backend, QUuid::createUuid(), nullptr, tools.get(), nullptr,
                         AgentExecutionPolicy::interactive);
    const auto settles = [](const std::function<bool()> &condition) {
        QDeadlineTimer deadline(20000);
        while (!condition() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return condition();
    };
    const auto idle = [&] { return session.status() == AgentSessionStatus::idle(); };
    session.configureInBackground(configuration());
    ASSERT_TRUE(peer.accept());
    peer.answerHandshake(QStringLiteral("ses_chat"));
    ASSERT_TRUE(settles([&] { return session.sessionInfo().sessionID == u"ses_chat"_qs && idle(); }));

    ASSERT_TRUE(session.sendMessage(u"hello"_qs).has_value());
    const QJsonObject prompt = peer.expect(QStringLiteral("session/prompt"));
    EXPECT_TRUE(promptTexts(prompt).contains(u"hello"_qs));
    peer.sendUpdate(jsonObject(R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hi there"}})"),
                    QStringLiteral("ses_chat"));
    peer.reply(prompt, stopReason("end_turn"));
    ASSERT_TRUE(settles([&] { return idle() && session.messages().size() == 2; }));
    EXPECT_EQ(session.messages().last().plainText(), u"Hi there");
}

TEST_F(PromptTest, AgentExitWhileIdleEndsTheStreamQuietly)
{
    startRunning();
    peer.disconnect();
    EXPECT_TRUE(events->rest().isEmpty());
    EXPECT_TRUE(events->stream()->hasEnded());
    EXPECT_FALSE(backend->isRunning());
}

} // namespace
