#include "chat/modelcatalogservice.h"

#include "core/filestorage.h"
#include "core/kestrunedataroot.h"
#include "core/kestrunelogger.h"
#include "core/remoteurls.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <algorithm>

namespace kestrune {

static const KestruneLogger &logger()
{
    static const KestruneLogger instance(QStringLiteral("ModelCatalog"));
    return instance;
}

QString ModelCatalogService::Error::description() const
{
    switch (kind) {
    case Kind::httpError:
        return u"httpError(status: " + QString::number(status) + u')';
    case Kind::noCatalogAvailable:
        return QStringLiteral("noCatalogAvailable");
    case Kind::transportFailed:
        return u"transportFailed: " + detail;
    case Kind::decodeFailed:
        return u"decodeFailed: " + detail;
    case Kind::writeFailed:
        return u"writeFailed: " + detail;
    }
    return {};
}

ModelCatalogService::ModelCatalogService(QString cacheFilePath, QUrl remoteURL, Fetcher fetcher,
                                         int maxFetchAttempts, Sleeper sleeper, Clock now,
                                         QObject *parent)
    : QObject(parent)
    , m_cacheFilePath(std::move(cacheFilePath))
    , m_remoteURL(std::move(remoteURL))
    , m_fetcher(std::move(fetcher))
    , m_maxFetchAttempts(std::max(1, maxFetchAttempts))
    , m_sleeper(std::move(sleeper))
    , m_now(std::move(now))
{
}

ModelCatalogService &ModelCatalogService::shared()
{
    static ModelCatalogService *instance = new ModelCatalogService(
        defaultCacheFilePath(), RemoteURLs::modelsCatalog(), &ModelCatalogService::defaultFetcher,
        3, &ModelCatalogService::defaultSleeper, [] { return QDateTime::currentDateTimeUtc(); });
    return *instance;
}

QString ModelCatalogService::defaultCacheFilePath()
{
    return QDir(KestruneDataRoot::applicationSupportDirectory())
        .filePath(QStringLiteral("models.json"));
}

QCoro::Task<ModelCatalogService::FetchResult> ModelCatalogService::defaultFetcher(QUrl url)
{
    return fetch(std::move(url), fetchTimeout);
}

QCoro::Task<ModelCatalogService::FetchResult>
ModelCatalogService::fetch(QUrl url, std::chrono::milliseconds timeout)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool tooLarge = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&tooLarge, raw = reply.get()](qint64 received, qint64 total) {
                         if (received > maximumDocumentSize || total > maximumDocumentSize) {
                             tooLarge = true;
                             raw->abort();
                         }
                     });
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));

    if (tooLarge) {
        co_return std::unexpected(Error{Error::Kind::transportFailed, 0,
                                        QStringLiteral("The response is too large")});
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        co_return std::unexpected(Error{Error::Kind::httpError, status.toInt(), {}});
    if (reply->error() != QNetworkReply::NoError)
        co_return std::unexpected(Error{Error::Kind::transportFailed, 0, reply->errorString()});
    co_return Body(reply->readAll());
}

QCoro::Task<> ModelCatalogService::defaultSleeper(std::chrono::nanoseconds duration)
{
    co_await QCoro::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
}

std::optional<ModelCatalog> ModelCatalogService::current() const
{
    QMutexLocker locker(&m_lock);
    return m_inMemory;
}

void ModelCatalogService::store(const ModelCatalog &catalog)
{
    {
        QMutexLocker locker(&m_lock);
        m_inMemory = catalog;
    }
    emit catalogDidChange();
}

QCoro::Task<std::expected<ModelCatalog, ModelCatalogService::Error>> ModelCatalogService::load()
{
    if (auto catalog = current()) {
        logger().debug("Catalog served from in-memory cache");
        co_return std::move(*catalog);
    }
    const auto bytes = FileStorage::read(m_cacheFilePath, maximumDocumentSize);
    if (bytes) {
        if (auto cached = JsonReader::decode<ModelCatalog>(*bytes)) {
            store(*cached);
            logger().info([&]() -> QString {
                return u"Catalog loaded from disk cache: " + m_cacheFilePath + u" ("
                       + QString::number(cached->providers.size()) + u" providers)";
            });
            refreshInBackground(this);
            co_return std::move(*cached);
        }
    }
    logger().notice([&]() -> QString {
        return u"No cache available; fetching catalog from " + m_remoteURL.toString();
    });
    co_return co_await fetchAndCache();
}

QCoro::Task<> ModelCatalogService::refreshInBackground(QPointer<ModelCatalogService> service)
{
    if (service)
        co_await service->fetchAndCache(); // a failure is already logged
}

QCoro::Task<std::expected<ModelCatalog, ModelCatalogService::Error>>
ModelCatalogService::refresh()
{
    return fetchAndCache();
}

QCoro::Task<ModelCatalogService::FetchResult> ModelCatalogService::fetchDataWithRetry()
{
    const QPointer<ModelCatalogService> self(this);
    const int attempts = m_maxFetchAttempts;
    Error lastError;
    for (int k = 0; k < attempts; ++k) {
        logger().debug([&]() -> QString {
            return u"Fetching catalog from " + m_remoteURL.toString() + u" (attempt "
                   + QString::number(k + 1) + u'/' + QString::number(attempts) + u')';
        });
        FetchResult fetched = co_await m_fetcher(m_remoteURL);
        if (!self)
            co_return std::unexpected(Error{});
        if (fetched)
            co_return fetched;
        lastError = fetched.error();
        logger().error([&]() -> QString {
            return u"Catalog fetch attempt " + QString::number(k + 1) + u'/'
                   + QString::number(attempts) + u" failed: " + lastError.description();
        });
        if (k + 1 < attempts) {
            // 1 s after the first failure, doubling up to 10 s.
            using std::chrono::nanoseconds, std::chrono::seconds;
            const nanoseconds pause = std::min<nanoseconds>(seconds(1) * (1LL << std::min(k, 4)),
                                                            seconds(10));
            co_await m_sleeper(pause);
            if (!self)
                co_return std::unexpected(Error{});
        }
    }
    co_return std::unexpected(lastError);
}

ModelCatalog ModelCatalogService::normalizeFetchedCatalog(const ModelCatalog &fetched) const
{
    const std::optional<ModelCatalog> baseline = current();
    if (!baseline)
        return fetched;
    if (fetched.isOlder(*baseline)) {
        logger().notice([&]() -> QString {
            return u"Ignoring stale remote catalog updated_at="
                   + fetched.updatedAt.value_or(QStringLiteral("nil")) + u" baseline="
                   + baseline->updatedAt.value_or(QStringLiteral("nil"));
        });
        return *baseline;
    }
    return fetched.mergingMissingFields(*baseline);
}

std::expected<void, ModelCatalogService::Error>
ModelCatalogService::writeCache(const QByteArray &bytes) const
{
    auto written = FileStorage::createDirectories(QFileInfo(m_cacheFilePath).path());
    if (written)
        written = FileStorage::writeAtomically(m_cacheFilePath, bytes);
    if (!written) {
        return std::unexpected(Error{Error::Kind::writeFailed, 0,
                                     m_cacheFilePath + u": " + written.error().description()});
    }
    return {};
}

QCoro::Task<std::expected<ModelCatalog, ModelCatalogService::Error>>
ModelCatalogService::fetchAndCache()
{
    const QPointer<ModelCatalogService> self(this);
    const FetchResult fetchedBody = co_await fetchDataWithRetry();
    if (!self)
        co_return std::unexpected(Error{});
    if (!fetchedBody)
        co_return std::unexpected(fetchedBody.error());
    const QByteArray *bytes = &fetchedBody->bytes;

    const auto fetched = JsonReader::decode<ModelCatalog>(*bytes);
    if (!fetched) {
        const QString reason = fetched.error().description();
        logger().error([&]() -> QString {
            return u"Catalog decode failed (" + QString::number(bytes->size()) + u" bytes): "
                   + reason;
        });
        co_return std::unexpected(Error{Error::Kind::decodeFailed, 0, reason});
    }
    const ModelCatalog result = normalizeFetchedCatalog(*fetched);
    // The document as received when nothing was filled in, else the merge re-encoded.
    const QByteArray cached = result == *fetched
                                  ? *bytes
                                  : QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact);
    if (const auto written = writeCache(cached); !written) {
        logger().error([&]() -> QString {
            return u"Catalog cache write failed: " + written.error().description();
        });
        co_return std::unexpected(written.error());
    }
    store(result);
    {
        QMutexLocker locker(&m_lock);
        m_lastFetch = m_now();
    }
    logger().info([&]() -> QString {
        return u"Catalog refreshed from network (" + QString::number(result.providers.size())
               + u" providers, " + QString::number(cached.size()) + u" bytes)";
    });
    co_return result;
}

QCoro::Task<> ModelCatalogService::refreshIfStale(std::chrono::duration<double> olderThan)
{
    std::optional<QDateTime> lastFetch;
    {
        QMutexLocker locker(&m_lock);
        lastFetch = m_lastFetch;
    }
    if (lastFetch) {
        const std::chrono::duration<double> elapsed
            = std::chrono::milliseconds(lastFetch->msecsTo(m_now()));
        if (elapsed < olderThan)
            co_return;
    }
    co_await fetchAndCache(); // a failure is already logged
}

void ModelCatalogService::scheduleRefreshIfStale(std::chrono::duration<double> olderThan)
{
    {
        QMutexLocker locker(&m_lock);
        if (m_staleRefreshRunning)
            return;
        m_staleRefreshRunning = true;
    }
    runScheduledRefresh(this, olderThan);
}

QCoro::Task<> ModelCatalogService::runScheduledRefresh(QPointer<ModelCatalogService> service,
                                                      std::chrono::duration<double> olderThan)
{
    if (!service)
        co_return;
    co_await service->refreshIfStale(olderThan);
    if (!service)
        co_return;
    QMutexLocker locker(&service->m_lock);
    service->m_staleRefreshRunning = false;
}

} // namespace kestrune
