#include "backends/codex/codexmodelcatalogcache.h"
#include "backends/codex/steerrecoveryinjectingtransport.h"
#include "support/testsupport.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// Answers each probe with the next scripted list, once released.
class ScriptedProbe : public CodexModelProbing
{
public:
    explicit ScriptedProbe(QList<std::optional<QList<CodexModelInfo>>> answers, bool held = false)
        : m_answers(std::move(answers))
        , m_held(held)
    {
    }

    std::optional<QList<CodexModelInfo>> loadModels() override
    {
        std::unique_lock lock(m_lock);
        ++m_calls;
        m_condition.wait(lock, [&] { return !m_held; });
        return m_answers.isEmpty() ? std::nullopt : m_answers.takeFirst();
    }

    void release()
    {
        {
            std::lock_guard lock(m_lock);
            m_held = false;
        }
        m_condition.notify_all();
    }

    int calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_condition;
    QList<std::optional<QList<CodexModelInfo>>> m_answers;
    bool m_held;
    int m_calls = 0;
};

// Counts the change signals, from whatever thread they come.
struct ChangeCounter
{
    explicit ChangeCounter(CodexModelCatalogCache &cache)
    {
        QObject::connect(&cache, &CodexModelCatalogCache::catalogDidChange, &cache,
                         [this] { ++changes; }, Qt::DirectConnection);
    }
    int count() const { return changes; }
    std::atomic<int> changes = 0;
};

CodexModelInfo model(const QString &id)
{
    return {id, id, id, std::nullopt, {}, 1, u"list"_qs, false};
}

} // namespace

TEST(CodexModelCatalogCache, RunsOneProbeAndSignalsOnlyANewList)
{
    const auto cache = CodexModelCatalogCache::create();
    ChangeCounter changes(*cache);
    const auto probe = std::make_shared<ScriptedProbe>(
        QList<std::optional<QList<CodexModelInfo>>>{QList<CodexModelInfo>{}, {{model(u"a"_qs)}}},
        true);

    const auto first = cache->prewarm(probe);
    const auto second = cache->prewarm(probe);
    ASSERT_TRUE(first && second);
    probe->release();
    QCoro::waitFor(cache->warm(probe));
    EXPECT_EQ(probe->calls(), 1);
    // An empty list is a failure: nothing cached, nothing signalled, no second pre-warm.
    EXPECT_EQ(cache->cachedModels(), std::nullopt);
    EXPECT_TRUE(cache->lastWarmupFailed());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(cache->prewarm(probe), std::nullopt);

    QCoro::waitFor(cache->warm(probe)); // retries after the failure
    EXPECT_EQ(probe->calls(), 2);
    EXPECT_EQ(cache->cachedModels(), (QList<CodexModelInfo>{model(u"a"_qs)}));
    EXPECT_TRUE(test::eventually([&] { return changes.count() == 1; }));

    QCoro::waitFor(cache->warm(probe)); // cached: nothing runs
    EXPECT_EQ(probe->calls(), 2);
}

TEST(CodexModelCatalogCache, DropsAProbeThatAStoreOrClearOvertook)
{
    const auto cache = CodexModelCatalogCache::create();
    ChangeCounter changes(*cache);
    const auto probe = std::make_shared<ScriptedProbe>(
        QList<std::optional<QList<CodexModelInfo>>>{{{model(u"late"_qs)}}, {{model(u"new"_qs)}}},
        true);
    std::optional<QFuture<void>> running = cache->prewarm(probe);
    ASSERT_TRUE(running);
    cache->store({model(u"stored"_qs)});
    EXPECT_EQ(changes.count(), 1);
    probe->release();
    running->waitForFinished();
    test::processEventsFor(50);
    EXPECT_EQ(cache->cachedModels(), (QList<CodexModelInfo>{model(u"stored"_qs)}));
    EXPECT_EQ(changes.count(), 1);

    cache->clear();
    EXPECT_EQ(cache->cachedModels(), std::nullopt);
    EXPECT_EQ(changes.count(), 1);
    running = cache->prewarm(probe);
    ASSERT_TRUE(running);
    running->waitForFinished();
    EXPECT_TRUE(test::eventually([&] { return cache->cachedModels().has_value(); }));
    EXPECT_EQ(cache->cachedModels(), (QList<CodexModelInfo>{model(u"new"_qs)}));
}

namespace {

// Records what reaches the app-server side and answers "turn/start" with a real turn id.
class RecordingTransport : public CodexAppServerTransporting
{
public:
    bool isRunning() const override { return true; }
    std::optional<QString> debugLogPath() const override { return std::nullopt; }
    std::shared_ptr<SessionLifecycleLog> sessionLog() const override { return nullptr; }
    void setSessionLog(std::shared_ptr<SessionLifecycleLog>) override {}
    qint64 maximumInboundMessageBytes() const override { return limit; }
    void setMaximumInboundMessageBytes(qint64 bytes) override { limit = bytes; }
    bool capturesPayloads() const override { return captures; }
    void setCapturesPayloads(bool value) override { captures = value; }
    std::expected<void, AgentError> start(const CodexAppServerLaunch &,
                                          CodexAppServerHandlers given) override
    {
        handlers = std::move(given);
        return {};
    }
    CodexRPCResult request(const QString &method, const QJsonObject &params) override
    {
        requests.append({method, params});
        if (method == u"turn/start")
            return startResult;
        return QJsonObject();
    }
    CodexRPCSendResult notify(const QString &, const QJsonObject &) override { return {}; }
    CodexRPCSendResult respond(const QString &, const QJsonValue &) override { return {}; }
    void terminate() override {}

    qint64 limit = 7;
    bool captures = true;
    CodexAppServerHandlers handlers;
    QJsonObject startResult;
    QList<std::pair<QString, QJsonObject>> requests;
};

} // namespace

TEST(SteerRecoveryInjectingTransport, RejectsTheFirstPlaceholderSteerWithTheRealTurn)
{
    const QString real = u"11111111-2222-4333-8444-555555555555"_qs;
    const QString placeholder = SteerRecoveryInjectingTransport::placeholderTurnID();
    const auto inner = std::make_shared<RecordingTransport>();
    const auto probe = std::make_shared<CodexSteerRecoveryProbe>();
    SteerRecoveryInjectingTransport wrapper(inner, probe);
    QList<std::pair<QString, QJsonObject>> notifications;
    CodexAppServerHandlers handlers;
    handlers.onNotification = [&](const QString &method, const QJsonObject &params) {
        notifications.append({method, params});
    };
    ASSERT_TRUE(wrapper.start({}, handlers));
    const QJsonObject steer{{u"expectedTurnId"_qs, placeholder}};

    // Before any turn: passed through.
    EXPECT_TRUE(wrapper.request(u"turn/steer"_qs, steer));
    EXPECT_EQ(inner->requests.size(), 1);

    // A "turn/start" result without a string id stays as it is.
    inner->startResult = QJsonObject{{u"turn"_qs, QJsonObject{{u"id"_qs, 5}}}};
    EXPECT_EQ(wrapper.request(u"turn/start"_qs, {}).value(), inner->startResult);
    inner->startResult = QJsonObject{{u"turn"_qs, QJsonObject{{u"id"_qs, real}, {u"n"_qs, 1}}}};
    EXPECT_EQ(wrapper.request(u"turn/start"_qs, {}).value(),
              (QJsonObject{{u"turn"_qs, QJsonObject{{u"id"_qs, placeholder}, {u"n"_qs, 1}}}}));

    // Notifications: only "turn/started" hides its turn id.
    const QJsonObject started{{u"turn"_qs, QJsonObject{{u"id"_qs, real}}}};
    inner->handlers.onNotification(u"turn/started"_qs, started);
    inner->handlers.onNotification(u"turn/completed"_qs, started);
    ASSERT_EQ(notifications.size(), 2);
    EXPECT_EQ(notifications.at(0).second[u"turn"_qs][u"id"_qs].toString(), placeholder);
    EXPECT_EQ(notifications.at(1).second, started);

    EXPECT_FALSE(probe->didInjectSteerRejection());
    const qsizetype before = inner->requests.size();
    const CodexRPCResult rejected = wrapper.request(u"turn/steer"_qs, steer);
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().errorDescription(),
              u"Invalid stream data: expected active turn id `"_qs + placeholder
                  + u"` but found `"_qs + real + u'`');
    EXPECT_TRUE(probe->didInjectSteerRejection());
    EXPECT_EQ(inner->requests.size(), before); // never sent

    EXPECT_TRUE(wrapper.request(u"turn/steer"_qs, QJsonObject{{u"expectedTurnId"_qs, real}}));
    EXPECT_TRUE(wrapper.request(u"turn/steer"_qs, steer)); // once per wrapper
    EXPECT_EQ(inner->requests.size(), before + 2);

    wrapper.setMaximumInboundMessageBytes(1);
    wrapper.setCapturesPayloads(false);
    EXPECT_EQ(inner->limit, 7);
    EXPECT_TRUE(inner->captures);
}
