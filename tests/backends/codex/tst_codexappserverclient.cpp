#include "codextestsupport.h"

#include "backends/codex/codexappserverclient.h"
#include "backends/codex/codexappservermodelprobe.h"
#include "backends/codex/codexappservertransport.h"
#include "backends/codex/codeximportbatchclient.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace std::chrono_literals;
using test::FakeAppServer;

static QJsonArray steps(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).array();
}

// A client whose transports start the fake with its scenario and remember their children.
struct FakeClient
{
    explicit FakeClient(const QByteArray &scenario)
        : fake(steps(scenario))
    {
    }

    CodexAppServerClient client(std::optional<QString> binary = std::nullopt)
    {
        const QProcessEnvironment environment = fake.environment();
        auto made = this->made;
        return CodexAppServerClient(
            nullptr,
            [environment, made] {
                auto transport = CodexAppServerTransport::create(environment);
                made->append(transport);
                return transport;
            },
            binary.value_or(FakeAppServer::path()));
    }

    bool allEnded() const
    {
        return test::eventually([&] {
            for (const auto &transport : *made) {
                if (transport->isRunning())
                    return false;
            }
            return true;
        }, 20s);
    }

    FakeAppServer fake;
    std::shared_ptr<QList<std::shared_ptr<CodexAppServerTransport>>> made =
        std::make_shared<QList<std::shared_ptr<CodexAppServerTransport>>>();
};

static const char *handshake = R"({"read": "initialize"}, {"reply": {}}, {"read": "initialized"})";

// Waits while running this thread's events, which resume the client's coroutines.
static bool eventuallyWithEvents(const std::function<bool()> &condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        test::processEventsFor(10);
    return condition();
}

static QString errorText(const CodexRPCResult &result)
{
    return result ? QString() : result.error().errorDescription();
}

TEST(CodexAppServerClient, RunsASessionWithTheHandshakeAndAlwaysEndsTheChild)
{
    FakeClient fake(QByteArray("[") + handshake + R"(, {"read": "thread/read"},
                       {"reply": {"thread": {"id": "t1"}}}])");
    const CodexAppServerClient client = fake.client();
    const auto result = client.withSession<QJsonObject>(
        fake.fake.folder(), [](CodexAppServerTransporting &transport) {
            return transport.request(u"thread/read"_qs, QJsonObject{{u"threadId"_qs, u"t1"_qs}});
        });
    ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
    EXPECT_EQ(result->value(u"thread"_qs)[u"id"_qs].toString(), u"t1"_qs);
    const QList<QJsonObject> read = fake.fake.readMessages();
    ASSERT_GE(read.size(), 3);
    EXPECT_EQ(read.at(0).value(u"params"_qs).toObject(), CodexAppServerClient::initializeParams());
    EXPECT_EQ(read.at(1).value(u"method"_qs).toString(), u"initialized"_qs);
    EXPECT_FALSE(read.at(1).contains(u"id"_qs));
    EXPECT_TRUE(fake.allEnded());

    // Neither an override nor a resolver: binaryNotFound, nothing started.
    const CodexAppServerClient nowhere(nullptr, CodexAppServerClient::defaultTransportFactory());
    const auto missing = nowhere.withSession<QJsonObject>(
        fake.fake.folder(), [](CodexAppServerTransporting &) { return QJsonObject(); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errorDescription(), u"Agent binary not found."_qs);

    // A launch that fails is passed on and leaves no child.
    FakeClient broken("[]");
    const auto unlaunched = broken.client(broken.fake.folder() + u"/no-codex"_qs)
                                .withSession<QJsonObject>(
                                    broken.fake.folder(),
                                    [](CodexAppServerTransporting &) { return QJsonObject(); });
    ASSERT_FALSE(unlaunched);
    EXPECT_TRUE(unlaunched.error().errorDescription().startsWith(
        u"Failed to launch agent process: "_qs));
    EXPECT_TRUE(broken.allEnded());
}

TEST(CodexAppServerModelProbe, PagesThroughTheModelList)
{
    FakeClient twoPages(QByteArray("[") + handshake + R"(,
        {"read": "model/list"},
        {"reply": {"data": [
            {"id": "gpt-a", "displayName": "A", "description": "first", "isDefault": true,
             "defaultReasoningEffort": "medium",
             "supportedReasoningEfforts": [{"reasoningEffort": "low", "description": "Fast"},
                                           {"reasoningEffort": "high"}, {"effort": "x"}]},
            {"displayName": "no id"}],
         "nextCursor": "page-2"}},
        {"read": "model/list"},
        {"reply": {"data": [{"id": "gpt-hidden", "hidden": true}], "nextCursor": "  "}}
    ])");
    const std::optional<QList<CodexModelInfo>> models =
        CodexAppServerModelProbe(twoPages.client()).loadModels();
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 2);
    const CodexModelInfo expectedFirst{
        u"gpt-a"_qs, u"A"_qs, u"first"_qs, u"medium"_qs,
        {{u"low"_qs, u"Fast"_qs}, {u"high"_qs, u"high"_qs}}, 3, u"list"_qs, true};
    EXPECT_EQ(models->at(0), expectedFirst);
    const CodexModelInfo expectedHidden{u"gpt-hidden"_qs, u"gpt-hidden"_qs, u"gpt-hidden"_qs,
                                        std::nullopt, {}, 1, u"hidden"_qs, false};
    EXPECT_EQ(models->at(1), expectedHidden);
    const QList<QJsonObject> read = twoPages.fake.readMessages();
    ASSERT_GE(read.size(), 4);
    EXPECT_EQ(read.at(2).value(u"params"_qs).toObject(),
              (QJsonObject{{u"includeHidden"_qs, true}}));
    EXPECT_EQ(read.at(3).value(u"params"_qs).toObject(),
              (QJsonObject{{u"includeHidden"_qs, true}, {u"cursor"_qs, u"page-2"_qs}}));
    EXPECT_TRUE(twoPages.allEnded());

    // Pages that cannot be read, and a list with no usable entry, give none.
    const QList<const char *> failing{
        R"({"read": "model/list"}, {"reply": {"data": [{"id": "a"}], "nextCursor": "c"}},
           {"read": "model/list"}, {"reply": {"data": [], "nextCursor": "c"}})",
        R"({"read": "model/list"}, {"reply": {}})",
        R"({"read": "model/list"}, {"reply": {"data": [{"id": "a"}], "nextCursor": 5}})",
        R"({"read": "model/list"}, {"reply": {"data": [{"name": "no id"}]}})",
        R"({"read": "model/list"}, {"replyError": "not signed in"})",
    };
    for (const char *pages : failing) {
        FakeClient fake(QByteArray("[") + handshake + "," + pages + "]");
        EXPECT_EQ(CodexAppServerModelProbe(fake.client()).loadModels(), std::nullopt) << pages;
        EXPECT_TRUE(fake.allEnded()) << pages;
    }
    EXPECT_EQ(CodexAppServerModelProbe(CodexAppServerClient(nullptr)).loadModels(), std::nullopt);
}

TEST(CodexAppServerClient, CancellableSessionEndsWithCancellationAndStopsTheChild)
{
    // Completes: the value comes back after the child was told to stop.
    FakeClient done(QByteArray("[") + handshake +
                     R"(, {"read": "thread/list"}, {"reply": {"data": []}}])");
    const CodexRPCResult listed = QCoro::waitFor(done.client().withCancellableSession(
        done.fake.folder(), [](CodexAppServerTransporting &transport) {
            return transport.request(u"thread/list"_qs, {});
        }));
    EXPECT_EQ(listed.value_or(QJsonObject()), (QJsonObject{{u"data"_qs, QJsonArray()}}));
    EXPECT_TRUE(done.allEnded());

    // Stopped while the work waits for a response that never comes.
    FakeClient hanging(QByteArray("[") + handshake + R"(, {"read": "thread/read"}])");
    std::stop_source stop;
    QTimer::singleShot(300ms, [&stop] { stop.request_stop(); });
    const CodexRPCResult cancelled = QCoro::waitFor(hanging.client().withCancellableSession(
        hanging.fake.folder(),
        [](CodexAppServerTransporting &transport) {
            return transport.request(u"thread/read"_qs, {});
        },
        stop.get_token()));
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation()) << errorText(cancelled).toStdString();
    EXPECT_TRUE(hanging.allEnded());

    // Stopped before the call: the child starts, is stopped at once, and the call is cancelled.
    FakeClient early(QByteArray("[") + handshake + "]");
    std::stop_source stopped;
    stopped.request_stop();
    const CodexRPCResult refused = QCoro::waitFor(early.client().withCancellableSession(
        early.fake.folder(), [](CodexAppServerTransporting &) { return QJsonObject(); },
        stopped.get_token()));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isCancellation());
    EXPECT_EQ(early.made->size(), 1);
    EXPECT_TRUE(early.allEnded());

    const CodexRPCResult missing = QCoro::waitFor(CodexAppServerClient(nullptr).withCancellableSession(
        early.fake.folder(), [](CodexAppServerTransporting &) { return QJsonObject(); }));
    EXPECT_EQ(errorText(missing), u"Agent binary not found."_qs);
}

static QCoro::Task<void> requestInto(CodexImportBatchClient *client, QString method,
                                     std::optional<CodexRPCResult> *into, QString folder)
{
    *into = co_await client->request(method, {}, folder);
}

TEST(CodexImportBatchClient, SerializesRequestsDeclinesServerRequestsAndRestartsAfterFailure)
{
    FakeClient fake(QByteArray("[") + handshake + R"(,
        {"read": "thread/list"}, {"sleepMs": 300},
        {"write": {"method": "item/tool/requestUserInput", "id": 9, "params": {}}},
        {"readAny": true},
        {"reply": {"page": 1}},
        {"read": "thread/read"}, {"writeLineOfSize": 70000000}, {"sleepMs": 30000}
    ])");
    CodexImportBatchClient batch(fake.client());

    std::optional<CodexRPCResult> first;
    QCoro::Task<void> running = requestInto(&batch, u"thread/list"_qs, &first, fake.fake.folder());
    const CodexRPCResult busy = QCoro::waitFor(batch.request(u"thread/list"_qs, {}, fake.fake.folder()));
    EXPECT_EQ(errorText(busy), u"The import reader is already loading a session."_qs);
    QCoro::waitFor(std::move(running));
    ASSERT_TRUE(first && *first) << (first ? errorText(*first).toStdString() : "none");
    EXPECT_EQ(**first, (QJsonObject{{u"page"_qs, 1}}));
    const QJsonObject declined = fake.fake.readMessages().at(3);
    EXPECT_EQ(declined.value(u"id"_qs).toInt(), 9);
    EXPECT_EQ(declined.value(u"result"_qs).toObject(),
              (QJsonObject{{u"decision"_qs, u"decline"_qs}}));
    ASSERT_EQ(fake.made->size(), 1);
    EXPECT_EQ(fake.made->front()->maximumInboundMessageBytes(), 64 * 1024 * 1024);
    EXPECT_FALSE(fake.made->front()->capturesPayloads());

    // Over the 64 MiB cap: the session ends, and the next request launches a new child.
    const CodexRPCResult big = QCoro::waitFor(batch.request(u"thread/read"_qs, {}, fake.fake.folder()));
    ASSERT_FALSE(big);
    const auto *tooLarge = big.error().get<AgentConversationImportError>();
    ASSERT_NE(tooLarge, nullptr) << errorText(big).toStdString();
    EXPECT_EQ(tooLarge->limitBytes, 67108864);
    EXPECT_TRUE(fake.allEnded());
    const CodexRPCResult again = QCoro::waitFor(batch.request(u"thread/list"_qs, {}, fake.fake.folder()));
    EXPECT_TRUE(again) << errorText(again).toStdString();
    EXPECT_EQ(fake.made->size(), 2);

    // finish() while a request waits: it ends with the transport's cancellation.
    std::optional<CodexRPCResult> waiting;
    FakeClient slow(QByteArray("[") + handshake + R"(, {"read": "thread/read"}])");
    CodexImportBatchClient slowBatch(slow.client());
    QCoro::Task<void> pending = requestInto(&slowBatch, u"thread/read"_qs, &waiting, slow.fake.folder());
    ASSERT_TRUE(eventuallyWithEvents([&] { return slow.fake.readMessages().size() >= 3; }));
    slowBatch.finish();
    QCoro::waitFor(std::move(pending));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(errorText(*waiting), u"Invalid stream data: Codex app-server request cancelled"_qs);
    EXPECT_TRUE(slow.allEnded());
}

TEST(CodexImportBatchClient, AStopDuringTheLaunchCancelsAndTheNextRequestStartsAgain)
{
    FakeClient fake(R"([{"read": "initialize"}, {"sleepMs": 1500}, {"reply": {}},
                        {"read": "initialized"}, {"read": "thread/list"}, {"reply": {"n": 1}}])");
    CodexImportBatchClient batch(fake.client());
    std::stop_source stop;
    QTimer::singleShot(300ms, [&stop] { stop.request_stop(); });
    const CodexRPCResult cancelled = QCoro::waitFor(
        batch.request(u"thread/list"_qs, {}, fake.fake.folder(), stop.get_token()));
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation()) << errorText(cancelled).toStdString();
    EXPECT_TRUE(fake.allEnded());

    const CodexRPCResult next = QCoro::waitFor(batch.request(u"thread/list"_qs, {}, fake.fake.folder()));
    EXPECT_EQ(next.value_or(QJsonObject()), (QJsonObject{{u"n"_qs, 1}}));
    EXPECT_EQ(fake.made->size(), 2);
}
