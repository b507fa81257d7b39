#include "chat/modelcatalogservice.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

using namespace kestrune;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QByteArray httpAnswer(int status, const QByteArray &body, qint64 contentLength = -1)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: "
           + QByteArray::number(contentLength < 0 ? body.size() : contentLength)
           + "\r\nConnection: close\r\n\r\n" + body;
}

// A catalog endpoint on 127.0.0.1 that gives its scripted answers in order (the last one again
// once they run out). An answer marked `hold` is written but the connection stays open.
class CatalogServer
{
public:
    struct Answer
    {
        QByteArray bytes;
        bool hold = false;
    };

    explicit CatalogServer(QList<Answer> answers) : m_answers(std::move(answers))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url() const
    {
        return QUrl(u"http://127.0.0.1:"_s + QString::number(m_server.serverPort()) + u"/models");
    }
    int requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket)
    {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            received->clear();
            const Answer answer = m_answers.at(std::min<qsizetype>(m_requests,
                                                                   m_answers.size() - 1));
            ++m_requests;
            socket->write(answer.bytes);
            if (!answer.hold)
                socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QList<Answer> m_answers;
    int m_requests = 0;
};

QByteArray document(const char *updatedAt, const char *models)
{
    return R"({"schema_version": 1, "updated_at": ")" + QByteArray(updatedAt)
           + R"(", "providers": [{"id": "anthropic", "display_name": "Anthropic", "cli": "claude",
             "models": [)" + QByteArray(models) + "]}]}";
}

// Runs the event loop until the condition holds, for at most 20 s.
bool waitUntil(const std::function<bool()> &condition)
{
    for (int waited = 0; waited < 20000 && !condition(); waited += 10)
        test::processEventsFor(10);
    return condition();
}

const char *const oneModel = R"({"id": "m-1", "display_name": "One", "family": "f"})";

// Sleeps are recorded and skipped; the clock is the test's.
struct Harness
{
    explicit Harness(const QUrl &url, int attempts = 3,
                     ModelCatalogService::Fetcher fetcher = &ModelCatalogService::defaultFetcher)
        : cachePath(folder.filePath(u"support/models.json"_s))
        , sleeps(std::make_shared<QList<std::chrono::nanoseconds>>())
        , now(std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc()))
        , service(cachePath, url, std::move(fetcher), attempts, sleeper(sleeps), clock(now))
    {
        QObject::connect(&service, &ModelCatalogService::catalogDidChange, &service,
                         [this] { ++changes; });
    }

    using SleepLog = std::shared_ptr<QList<std::chrono::nanoseconds>>;
    static ModelCatalogService::Sleeper sleeper(SleepLog log)
    {
        return [log](std::chrono::nanoseconds duration) { return record(log, duration); };
    }
    static QCoro::Task<> record(SleepLog log, std::chrono::nanoseconds duration)
    {
        log->append(duration);
        co_return;
    }
    static ModelCatalogService::Clock clock(std::shared_ptr<QDateTime> now)
    {
        return [now] { return *now; };
    }

    QTemporaryDir folder;
    QString cachePath;
    std::shared_ptr<QList<std::chrono::nanoseconds>> sleeps;
    std::shared_ptr<QDateTime> now;
    ModelCatalogService service;
    int changes = 0;
};

TEST(ModelCatalogService, ALoadWithoutCacheFetchesKeepsTheBytesAndServesMemoryAfterwards)
{
    const QByteArray body = document("2026-05-01", oneModel);
    CatalogServer server({{httpAnswer(200, body)}});
    Harness h(server.url());

    const auto loaded = QCoro::waitFor(h.service.load());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description().toStdString();
    EXPECT_EQ(loaded->providers.front().models.front().id, u"m-1"_s);
    EXPECT_EQ(h.service.current(), *loaded);
    EXPECT_EQ(test::readFile(h.cachePath), body) << "the received bytes, not a re-encoding";
    EXPECT_EQ(h.changes, 1);

    EXPECT_EQ(QCoro::waitFor(h.service.load()), *loaded);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(h.changes, 1);
}

TEST(ModelCatalogService, FailedFetchesAreRetriedWithGrowingPausesThenReported)
{
    CatalogServer server({{httpAnswer(503, "busy")}});
    for (const int attempts : {3, 0, -2}) {
        SCOPED_TRACE(attempts);
        Harness h(server.url(), attempts);
        const int before = server.requests();
        const auto loaded = QCoro::waitFor(h.service.load());
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), (ModelCatalogService::Error{
                                      ModelCatalogService::Error::Kind::httpError, 503, {}}));
        if (attempts == 3)
            EXPECT_EQ(*h.sleeps, (QList<std::chrono::nanoseconds>{1s, 2s}));
        else
            EXPECT_TRUE(h.sleeps->isEmpty());
        EXPECT_EQ(server.requests() - before, std::max(attempts, 1));
        EXPECT_FALSE(h.service.current());
        EXPECT_FALSE(QFile::exists(h.cachePath));
        EXPECT_EQ(h.changes, 0);
    }
}

QCoro::Task<ModelCatalogService::FetchResult> impatientFetch(QUrl url)
{
    return ModelCatalogService::fetch(std::move(url), 300ms);
}

TEST(ModelCatalogService, BadAnswersFailTheRefreshAndAdoptNothing)
{
    using Kind = ModelCatalogService::Error::Kind;
    struct Case { const char *name; CatalogServer::Answer answer; Kind kind; };
    const Case cases[] = {
        {"no content", {httpAnswer(204, {})}, Kind::decodeFailed},
        {"wrong type", {httpAnswer(200, R"({"schema_version": "1", "providers": []})")},
         Kind::decodeFailed},
        {"truncated", {httpAnswer(200, R"({"schema_version": 1, "provi)", 400)},
         Kind::transportFailed},
        {"huge", {httpAnswer(200, "{", 64 * 1024 * 1024), true}, Kind::transportFailed},
        {"slow", {QByteArray(), true}, Kind::transportFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CatalogServer server({c.answer});
        Harness h(server.url(), 1, &impatientFetch);
        const auto refreshed = QCoro::waitFor(h.service.refresh());
        ASSERT_FALSE(refreshed.has_value());
        EXPECT_EQ(refreshed.error().kind, c.kind) << refreshed.error().description().toStdString();
        EXPECT_FALSE(h.service.current());
        EXPECT_EQ(h.changes, 0);
    }
}

TEST(ModelCatalogService, ACachedCatalogIsServedAtOnceAndRefreshedInTheBackground)
{
    CatalogServer server({{httpAnswer(200, document("2026-05-02", R"({"id": "m-1",
        "display_name": "Newer"})"))}});
    Harness h(server.url());
    test::writeFile(h.cachePath, document("2026-05-01", oneModel));

    const auto loaded = QCoro::waitFor(h.service.load());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->providers.front().models.front().displayName, u"One"_s);
    ASSERT_TRUE(waitUntil([&] { return h.changes == 2; }));
    const auto model = h.service.current()->providers.front().models.front();
    EXPECT_EQ(model.displayName, u"Newer"_s);
    EXPECT_EQ(model.family, u"f"_s) << "kept from the held catalog";
    // The merge filled a field in, so the cache holds the merge rather than the received bytes.
    EXPECT_EQ(JsonReader::decode<ModelCatalog>(test::readFile(h.cachePath)).value(),
              h.service.current().value());
}

TEST(ModelCatalogService, AnOlderRemoteCatalogIsIgnoredButStillCountsAsARefresh)
{
    CatalogServer server({{httpAnswer(200, document("2026-05-01T00:00:00Z", oneModel))},
                          {httpAnswer(200, document("2026-04-30", "{\"id\": \"x\", "
                                                                  "\"display_name\": \"X\"}"))}});
    Harness h(server.url());
    const auto first = QCoro::waitFor(h.service.refresh());
    ASSERT_TRUE(first.has_value());
    QFile::remove(h.cachePath);

    EXPECT_EQ(QCoro::waitFor(h.service.refresh()).value(), *first);
    EXPECT_EQ(h.service.current(), *first);
    EXPECT_EQ(h.changes, 2);
    EXPECT_EQ(JsonReader::decode<ModelCatalog>(test::readFile(h.cachePath)).value(), *first);
}

TEST(ModelCatalogService, ACacheThatCannotBeWrittenKeepsTheCurrentCatalog)
{
    CatalogServer server({{httpAnswer(200, document("2026-05-01", oneModel))},
                          {httpAnswer(200, document("2026-05-02", oneModel))}});
    Harness h(server.url());
    ASSERT_TRUE(QCoro::waitFor(h.service.refresh()).has_value());
    const auto held = h.service.current();

    // A file where the cache folder should be: root may write into read-only folders.
    QDir(h.folder.path()).rename(u"support"_s, u"moved"_s);
    test::writeFile(h.folder.filePath(u"support"_s), "not a folder");
    const auto refreshed = QCoro::waitFor(h.service.refresh());
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error().kind, ModelCatalogService::Error::Kind::writeFailed);
    EXPECT_EQ(h.service.current(), held);
    EXPECT_EQ(h.changes, 1);
}

TEST(ModelCatalogService, ScheduledRefreshesRunOneAtATimeAndOnlyWhenStale)
{
    CatalogServer server({{httpAnswer(200, document("2026-05-01", oneModel))}});
    Harness h(server.url());
    for (int i = 0; i < 5; ++i)
        h.service.scheduleRefreshIfStale(120s);
    ASSERT_TRUE(waitUntil([&] { return h.changes == 1; }));
    test::processEventsFor(50);
    EXPECT_EQ(server.requests(), 1);

    *h.now = h.now->addSecs(119);
    h.service.scheduleRefreshIfStale(120s);
    test::processEventsFor(50);
    EXPECT_EQ(server.requests(), 1);

    *h.now = h.now->addSecs(1);
    h.service.scheduleRefreshIfStale(120s);
    ASSERT_TRUE(waitUntil([&] { return h.changes == 2; }));
    EXPECT_EQ(server.requests(), 2);
}

} // namespace
