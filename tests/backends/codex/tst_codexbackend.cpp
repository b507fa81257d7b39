#include "codextestsupport.h"

#include "backends/codex/codexappservertransport.h"
#include "backends/codex/codexbackend.h"
#include "support/testsupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

const char *handshake = R"({"read": "initialize"}, {"reply": {}}, {"read": "initialized"})";

QJsonArray steps(const QByteArray &json)
{
    return QJsonDocument::fromJson("[" + json + "]").array();
}

// A backend whose app-servers are the fake; launches play `launches` in turn.
struct Harness
{
    test::FakeAppServer fake;
    std::shared_ptr<CodexBackend> backend;
    AgentEventStream stream;
    QList<AgentStreamEvent> events;

    explicit Harness(const QList<QByteArray> &launches)
        : fake(steps(launches.first()))
    {
        QJsonArray all;
        for (const QByteArray &launch : launches)
            all.append(steps(launch));
        test::writeFile(fake.folder() + u"/scenario.json"_qs,
                        QJsonDocument(QJsonObject{{u"launches"_qs, all}}).toJson());
        CodexBackend::Collaborators collaborators;
        collaborators.binaryPathOverride = test::FakeAppServer::path();
        collaborators.transportFactory = [environment = fake.environment()] {
            return std::shared_ptr<CodexAppServerTransporting>(
                CodexAppServerTransport::create(environment));
        };
        collaborators.resumeInspection = [](const QString &) {
            return CodexResumeInspection{CodexResumeInspection::Kind::safe};
        };
        backend = CodexBackend::create(std::move(collaborators));
    }

    AgentBackendConfiguration configuration() const
    {
        AgentBackendConfiguration configuration;
        configuration.workingDirectory = fake.folder();
        return configuration;
    }

    std::expected<void, AgentError> start(const AgentBackendConfiguration &configuration)
    {
        auto started = backend->start(configuration);
        if (!started)
            return std::unexpected(started.error());
        stream = *started;
        return {};
    }

    // Waits until `count` events have arrived; each is kept in `events`.
    bool waitForEvents(qsizetype count)
    {
        return test::eventually(
            [&] {
                while (auto event = stream->tryReceive())
                    events.append(*event);
                return events.size() >= count;
            },
            20s);
    }

    // The messages the fake read whose method is `method`.
    QList<QJsonObject> read(const QString &method) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &message : fake.readMessages())
            if (message.value(u"method"_qs).toString() == method)
                found.append(message);
        return found;
    }

    QList<QJsonObject> responses() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &message : fake.readMessages())
            if (!message.contains(u"method"_qs))
                found.append(message);
        return found;
    }
};

std::optional<QString> systemInitSession(const AgentStreamEvent &event)
{
    const auto *init = event.get<AgentStreamEvent::SystemInit>();
    return init ? init->sessionID : std::nullopt;
}

QString errorText(const AgentError &error)
{
    return error.errorDescription();
}

} // namespace

TEST(CodexBackend, StartsAThreadThenStartsSteersAndInterruptsTurns)
{
    Harness h({QByteArray(handshake) + R"(,
        {"read": "thread/start"}, {"reply": {"thread": {"id": "th1"}, "model": "gpt-test"}},
        {"read": "turn/start"}, {"reply": {"turn": {"id": "tu1"}}},
        {"write": {"method": "turn/started", "params": {"threadId": "th1", "turn": {"id": "tu1"}}}},
        {"read": "turn/steer"}, {"reply": {}},
        {"read": "turn/interrupt"}, {"reply": {}},
        {"write": {"method": "turn/completed", "params": {"threadId": "th1", "turn": {"id": "tu1", "status": "interrupted"}}}},
        {"read": "never"})"});
    AgentBackendConfiguration configuration = h.configuration();
    configuration.permissionMode = u"ask"_qs;
    configuration.model = u"gpt-test"_qs;
    configuration.additionalDirectories = {u"/b/extra"_qs, u"/a/extra"_qs};
    configuration.dynamicTools = {{u"lookup"_qs, u"Looks up"_qs, u"{\"type\":\"object\"}"_qs}};
    ASSERT_TRUE(h.start(configuration));
    ASSERT_TRUE(h.waitForEvents(1));
    EXPECT_EQ(systemInitSession(h.events[0]), u"th1"_qs);
    EXPECT_EQ(h.events[0].get<AgentStreamEvent::SystemInit>()->model, u"gpt-test"_qs);
    EXPECT_TRUE(h.backend->supportsSilentSessionResume());

    const QJsonObject threadStart = h.read(u"thread/start"_qs).at(0).value(u"params"_qs).toObject();
    EXPECT_EQ(threadStart.value(u"cwd"_qs).toString(), h.fake.folder());
    EXPECT_EQ(threadStart.value(u"approvalPolicy"_qs).toString(), u"untrusted"_qs);
    EXPECT_EQ(threadStart.value(u"sandbox"_qs).toString(), u"workspace-write"_qs);
    EXPECT_EQ(threadStart.value(u"personality"_qs).toString(), u"pragmatic"_qs);
    EXPECT_EQ(threadStart.value(u"dynamicTools"_qs).toArray().at(0).toObject(),
              test::jsonObject(R"({"name":"lookup","description":"Looks up","deferLoading":false,
                                   "inputSchema":{"type":"object"}})"));
    EXPECT_FALSE(threadStart.contains(u"config"_qs));

    ASSERT_TRUE(h.backend->send({AgentBackendCommand::SendMessage{u"first"_qs, {}, {}}}));
    ASSERT_TRUE(test::eventually([&] { return h.read(u"turn/start"_qs).size() == 1; }, 20s));
    const QJsonObject turnStart = h.read(u"turn/start"_qs).at(0).value(u"params"_qs).toObject();
    EXPECT_EQ(turnStart.value(u"threadId"_qs).toString(), u"th1"_qs);
    EXPECT_EQ(turnStart.value(u"approvalPolicy"_qs).toString(), u"untrusted"_qs);
    EXPECT_EQ(turnStart.value(u"sandboxPolicy"_qs).toObject().value(u"writableRoots"_qs).toArray(),
              QJsonArray({u"/a/extra"_qs, u"/b/extra"_qs, h.fake.folder()}));
    EXPECT_EQ(turnStart.value(u"input"_qs).toArray().at(0).toObject().value(u"text"_qs).toString(),
              u"first"_qs);

    // A message while the turn starts or runs steers it; an interrupt names it.
    ASSERT_TRUE(h.backend->send({AgentBackendCommand::SendMessageNext{u"second"_qs, {}, {}}}));
    ASSERT_TRUE(test::eventually([&] { return h.read(u"turn/steer"_qs).size() == 1; }, 20s));
    EXPECT_EQ(h.read(u"turn/steer"_qs).at(0).value(u"params"_qs).toObject().value(u"expectedTurnId"_qs),
              u"tu1"_qs);
    h.backend->interrupt();
    ASSERT_TRUE(test::eventually([&] { return h.read(u"turn/interrupt"_qs).size() == 1; }, 20s));
    EXPECT_EQ(h.read(u"turn/interrupt"_qs).at(0).value(u"params"_qs).toObject(),
              test::jsonObject(R"({"threadId":"th1","turnId":"tu1"})"));

    h.backend->terminate();
    EXPECT_TRUE(test::eventually([&] {
        while (auto event = h.stream->tryReceive())
            h.events.append(*event);
        return h.stream->hasEnded();
    }));
    EXPECT_FALSE(h.backend->isRunning());
    EXPECT_EQ(h.backend->send({AgentBackendCommand::SendMessage{u"late"_qs, {}, {}}}).error(),
              AgentError{AgentError::SessionNotStarted{}});
}

TEST(CodexBackend, ResumesTheRootOfASubagentThreadWithinTheParentLimit)
{
    const auto threadRead = [](const QString &id, const QString &parent) -> QString {
        QJsonObject thread{{u"id"_qs, id}};
        if (!parent.isNull())
            thread.insert(u"parentThreadId"_qs, parent);
        return QString::fromUtf8(
                   QJsonDocument(QJsonObject{{u"read"_qs, u"thread/read"_qs}}).toJson(QJsonDocument::Compact))
               + u", "_qs
               + QString::fromUtf8(QJsonDocument(QJsonObject{{u"reply"_qs, QJsonObject{{u"thread"_qs, thread}}}})
                                       .toJson(QJsonDocument::Compact));
    };
    const auto chain = [&](const QStringList &links) {
        QStringList parts{QString::fromLatin1(handshake)};
        for (qsizetype i = 0; i < links.size(); ++i)
            parts.append(threadRead(links[i], i + 1 < links.size() ? links[i + 1] : QString()));
        return parts.join(u", "_qs).toUtf8();
    };

    // child -> root; the root is resumed and its notifications follow the resume's answer.
    {
        Harness h({chain({u"child"_qs, u"root"_qs}) + R"(,
            {"read": "thread/resume"},
            {"write": {"method": "turn/started", "params": {"threadId": "other", "turn": {"id": "x"}}}},
            {"write": {"method": "turn/started", "params": {"threadId": "root", "turn": {"id": "r1"}}}},
            {"reply": {"thread": {"id": "root"}}},
            {"read": "turn/steer"}, {"reply": {}},
            {"read": "never"})"});
        AgentBackendConfiguration configuration = h.configuration();
        configuration.sessionID = u"child"_qs;
        ASSERT_TRUE(h.start(configuration));
        ASSERT_TRUE(h.waitForEvents(1));
        EXPECT_EQ(systemInitSession(h.events[0]), u"root"_qs);
        const QJsonObject resume = h.read(u"thread/resume"_qs).at(0).value(u"params"_qs).toObject();
        EXPECT_EQ(resume.value(u"threadId"_qs).toString(), u"root"_qs);
        EXPECT_TRUE(resume.value(u"excludeTurns"_qs).toBool());
        EXPECT_FALSE(resume.contains(u"dynamicTools"_qs));
        // The held turn of the root became the running turn: a message steers it.
        ASSERT_TRUE(h.backend->send({AgentBackendCommand::SendMessage{u"more"_qs, {}, {}}}));
        ASSERT_TRUE(test::eventually([&] { return h.read(u"turn/steer"_qs).size() == 1; }, 20s));
        EXPECT_EQ(h.read(u"turn/steer"_qs).at(0).value(u"params"_qs).toObject().value(u"expectedTurnId"_qs),
                  u"r1"_qs);
    }

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(u"t"_qs + QString::number(i));
    const struct
    {
        const char *name;
        QByteArray scenario;
        AgentSessionContinuationPolicy policy;
        QString error;
        qsizetype reads;
    } failures[] = {
        {"keeps its identity", chain({u"child"_qs, u"root"_qs}),
         AgentSessionContinuationPolicy::preserveOriginalThread,
         u"This conversation cannot be continued with its original identity: thread child resolves to parent root"_qs,
         2},
        {"ten links", chain(ten), AgentSessionContinuationPolicy::normal,
         u"Invalid stream data: Codex exceeded the subagent parent limit while resolving the root thread."_qs,
         9},
        {"cycle", chain({u"child"_qs, u"a"_qs, u"child"_qs}), AgentSessionContinuationPolicy::normal,
         u"Invalid stream data: Codex returned a cycle while resolving a subagent thread to its root."_qs,
         2},
        {"empty parent", QByteArray(handshake) + R"(, {"read": "thread/read"},
            {"reply": {"thread": {"id": "child", "parentThreadId": ""}}})",
         AgentSessionContinuationPolicy::normal,
         u"Invalid stream data: Codex thread/read did not return usable thread metadata."_qs, 1},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        Harness h({c.scenario + R"(, {"read": "never"})"});
        AgentBackendConfiguration configuration = h.configuration();
        configuration.sessionID = u"child"_qs;
        configuration.continuationPolicy = c.policy;
        const auto started = h.start(configuration);
        ASSERT_FALSE(started);
        EXPECT_EQ(errorText(started.error()), c.error);
        EXPECT_EQ(h.read(u"thread/read"_qs).size(), c.reads);
        EXPECT_FALSE(h.backend->isRunning());
    }
}

TEST(CodexBackend, RetriesAThreadStartWithoutDynamicToolsOnlyForAnOldServer)
{
    Harness h({QByteArray(handshake) + R"(,
        {"read": "thread/start"}, {"replyError": "unknown field `dynamicTools`, expected one of"},
        {"read": "thread/start"}, {"reply": {}},
        {"read": "never"})"});
    AgentBackendConfiguration configuration = h.configuration();
    configuration.sessionID.reset();
    configuration.permissionMode = u"bypassPermissions"_qs;
    configuration.providerHooksDisabled = true;
    configuration.dynamicTools = {{u"lookup"_qs, u"d"_qs, u"not json"_qs}};
    ASSERT_TRUE(h.start(configuration));
    const QList<QJsonObject> starts = h.read(u"thread/start"_qs);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[0].value(u"params"_qs).toObject().value(u"dynamicTools"_qs).toArray().at(0).toObject(),
              test::jsonObject(R"({"name":"lookup","description":"d","deferLoading":false})"));
    const QJsonObject retry = starts[1].value(u"params"_qs).toObject();
    EXPECT_FALSE(retry.contains(u"dynamicTools"_qs));
    EXPECT_EQ(retry.value(u"approvalPolicy"_qs).toString(), u"never"_qs);
    EXPECT_EQ(retry.value(u"sandbox"_qs).toString(), u"danger-full-access"_qs);
    EXPECT_EQ(retry.value(u"config"_qs).toObject(),
              test::jsonObject(R"({"features.hooks":false,"notify":[]})"));

    Harness refused({QByteArray(handshake) + R"(,
        {"read": "thread/start"}, {"replyError": "model not allowed"}, {"read": "never"})"});
    AgentBackendConfiguration other = refused.configuration();
    other.dynamicTools = configuration.dynamicTools;
    EXPECT_EQ(errorText(refused.start(other).error()), u"Invalid stream data: model not allowed"_qs);
    EXPECT_EQ(refused.read(u"thread/start"_qs).size(), 1);
}

TEST(CodexBackend, AnswersServerRequestsAsTheSessionDecidesOrAtOnce)
{
    Harness h({QByteArray(handshake) + R"(,
        {"read": "thread/start"}, {"reply": {"thread": {"id": "th1"}}},
        {"write": {"id": 1, "method": "item/commandExecution/requestApproval",
                   "params": {"threadId": "th1", "turnId": "t", "itemId": "c1", "command": "touch x"}}},
        {"readAny": true},
        {"write": {"id": 2, "method": "some/newRequest", "params": {}}},
        {"readAny": true},
        {"write": {"id": 3, "method": "mcpServer/elicitation/request",
                   "params": {"threadId": "th1", "serverName": "kestrune", "mode": "form",
                              "_meta": {"codex_approval_kind": "mcp_tool_call"}}}},
        {"readAny": true},
        {"write": {"id": 4, "method": "mcpServer/elicitation/request",
                   "params": {"threadId": "th1", "serverName": "elsewhere", "mode": "form",
                              "_meta": {"codex_approval_kind": "mcp_tool_call"}}}},
        {"readAny": true},
        {"write": {"id": 5, "method": "item/tool/call", "params": {"tool": "lookup", "arguments": "text"}}},
        {"readAny": true},
        {"read": "never"})"});
    AgentBackendConfiguration configuration = h.configuration();
    configuration.mcpServerURL = u"http://127.0.0.1:1/mcp/token"_qs;
    ASSERT_TRUE(h.start(configuration));
    ASSERT_TRUE(h.waitForEvents(2));
    // The request may overtake the start's systemInit.
    const auto *permission = h.events[0].get<AgentStreamEvent::PermissionRequest>();
    if (!permission)
        permission = h.events[1].get<AgentStreamEvent::PermissionRequest>();
    ASSERT_NE(permission, nullptr);
    EXPECT_EQ(permission->toolName, u"Bash"_qs);
    AgentBackendCommand::RespondToPermission answer{permission->requestID, true, {}, {}};
    ASSERT_TRUE(h.backend->send({answer}));
    // A second answer for the same request sends nothing.
    ASSERT_TRUE(h.backend->send({answer}));

    ASSERT_TRUE(test::eventually([&] { return h.responses().size() == 5; }, 20s));
    const QList<QJsonObject> responses = h.responses();
    EXPECT_EQ(responses[0].value(u"id"_qs).toInt(), 1);
    EXPECT_EQ(responses[0].value(u"result"_qs).toObject(), test::jsonObject(R"({"decision":"accept"})"));
    EXPECT_EQ(responses[1].value(u"id"_qs).toInt(), 2);
    EXPECT_EQ(responses[1].value(u"error"_qs).toObject().value(u"code"_qs).toInt(), -32601);
    EXPECT_EQ(responses[2].value(u"result"_qs).toObject(),
              test::jsonObject(R"({"action":"accept","content":null,"_meta":null})"));
    EXPECT_EQ(responses[3].value(u"result"_qs).toObject(),
              test::jsonObject(R"({"action":"decline","content":null,"_meta":null})"));
    EXPECT_EQ(responses[4].value(u"result"_qs).toObject().value(u"success"_qs), false);
    test::processEventsFor(50);
    EXPECT_EQ(h.responses().size(), 5);
}

TEST(CodexBackend, BuildsQuestionAnswersAndClassifiesRequests)
{
    const QList<QJsonObject> questions{
        test::jsonObject(R"j({"id":"q1","question":"Pick colours (select all that apply)"})j"),
        test::jsonObject(R"({"id":"q2","question":"Pick one"})"),
        test::jsonObject(R"({"id":"q3","question":"Select all that apply","multiSelect":false})"),
        test::jsonObject(R"({"id":"q4","question":"Unanswered"})"),
        test::jsonObject(R"({"question":"No id"})"),
    };
    const AgentJSONValue::Object input = AgentJSONValue::fromJsonObject(test::jsonObject(R"j({"answers":{
        "Pick colours (select all that apply)": " red, ,blue ",
        "q1": "ignored",
        "q2": " a, b ",
        "q3": ["  x ", "", 3],
        "No id": "lost"}})j"));
    EXPECT_EQ(CodexBackend::userInputResponse(input, questions),
              test::jsonObject(R"({"answers":{"q1":{"answers":["red","blue"]},
                                              "q2":{"answers":["a, b"]},
                                              "q3":{"answers":["x"]}}})"));
    EXPECT_EQ(CodexBackend::userInputResponse({}, questions), test::jsonObject(R"({"answers":{}})"));

    const auto backend = CodexBackend::create({});
    AgentStreamEvent::PermissionRequest request;
    request.toolName = u"request_user_input"_qs;
    const PermissionAction action = backend->classifyPermissionRequest(request);
    EXPECT_EQ(action.kind, PermissionAction::Kind::userInput);
    ASSERT_EQ(action.questions.size(), 1);
    EXPECT_EQ(action.questions[0].question, u"The agent has a question for you."_qs);
    request.toolName = u"Bash"_qs;
    EXPECT_EQ(backend->classifyPermissionRequest(request).kind, PermissionAction::Kind::presentToUser);

    AgentStreamEvent::StreamError error;
    error.code = u"rate_limit"_qs;
    EXPECT_EQ(backend->classifyError(error), SessionError::Kind::rateLimit);
    error.code = u"turn_error"_qs;
    EXPECT_EQ(backend->classifyError(error), SessionError::Kind::turnError);
    error.code.reset();
    error.message = u"something broke"_qs;
    EXPECT_EQ(backend->classifyError(error), SessionError::Kind::fatal);
}

TEST(CodexBackend, RecoversFromAnExitMidTurnAndGivesUpAfterThreeRecoveries)
{
    const QByteArray resume = QByteArray(handshake) + R"(,
        {"read": "thread/read"}, {"reply": {"thread": {"id": "th1"}}},
        {"read": "thread/resume"}, {"reply": {"thread": {"id": "th1"}}})";
    {
        Harness h({QByteArray(handshake) + R"(,
                       {"read": "thread/start"}, {"reply": {"thread": {"id": "th1"}}},
                       {"read": "turn/start"}, {"reply": {"turn": {"id": "tu1"}}},
                       {"write": {"method": "turn/started", "params": {"threadId": "th1", "turn": {"id": "tu1"}}}},
                       {"write": {"method": "turn/started", "params": {"threadId": "child", "turn": {"id": "c1"}}}},
                       {"exit": 3})",
                   resume + R"(, {"read": "turn/start"}, {"reply": {"turn": {"id": "tu2"}}}, {"read": "never"})"});
        ASSERT_TRUE(h.start(h.configuration()));
        ASSERT_TRUE(h.backend->send({AgentBackendCommand::SendMessage{u"go"_qs, {}, {}}}));
        // systemInit, activity, the child's task, its end at the restart, the new systemInit.
        ASSERT_TRUE(test::eventually(
            [&] {
                h.waitForEvents(0);
                return std::any_of(h.events.begin() + 1, h.events.end(), [](const AgentStreamEvent &e) {
                    return systemInitSession(e).has_value();
                });
            },
            20s));
        QStringList kinds;
        for (const AgentStreamEvent &event : h.events) {
            if (systemInitSession(event))
                kinds.append(u"init "_qs + *systemInitSession(event));
            else if (const auto *started = event.get<AgentStreamEvent::BackgroundTaskStarted>())
                kinds.append(u"task "_qs + started->task.id);
            else if (const auto *finished = event.get<AgentStreamEvent::BackgroundTaskFinished>())
                kinds.append(u"done "_qs + finished->id);
        }
        EXPECT_EQ(kinds, (QStringList{u"init th1"_qs, u"task child"_qs, u"done child"_qs,
                                      u"init th1"_qs}));
        // The recovered backend runs turns on the resumed thread.
        ASSERT_TRUE(h.backend->send({AgentBackendCommand::SendMessage{u"again"_qs, {}, {}}}));
        ASSERT_TRUE(test::eventually([&] { return h.read(u"turn/start"_qs).size() == 2; }, 20s));
    }
    {
        Harness h({QByteArray(handshake) + R"(,
                       {"read": "thread/start"}, {"reply": {"thread": {"id": "th1"}}}, {"sleepMs": 200}, {"exit": 7})",
                   resume + R"(, {"sleepMs": 200}, {"exit": 7})"});
        ASSERT_TRUE(h.start(h.configuration()));
        const auto failed = [](const AgentStreamEvent &event) {
            const auto *error = event.get<AgentStreamEvent::StreamError>();
            return error && error->code == u"process_recovery_failed"_qs;
        };
        ASSERT_TRUE(test::eventually(
            [&] {
                h.waitForEvents(0);
                return std::any_of(h.events.begin(), h.events.end(), failed);
            },
            30s));
        const auto error = std::find_if(h.events.begin(), h.events.end(), failed)
                               ->get<AgentStreamEvent::StreamError>();
        EXPECT_EQ(error->message, u"Codex process exited unexpectedly and could not be restarted."_qs);
        EXPECT_EQ(error->exitCode, 7);
        EXPECT_EQ(error->sessionErrorCode, SessionError::Code::recoveryFailed);
        EXPECT_EQ(std::count_if(h.events.begin(), h.events.end(),
                                [](const AgentStreamEvent &e) { return systemInitSession(e).has_value(); }),
                  4);
        EXPECT_EQ(h.read(u"thread/resume"_qs).size(), 3);
    }
}
