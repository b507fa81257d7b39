#pragma once

#include "chat/modelcatalog.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace kestrune {

// The process-wide source of the model catalog: held in memory, cached on disk as
// "models.json", refreshed from the vendor's endpoint with bounded retries. A refreshed document
// older than the held one is ignored; otherwise it is merged with the held one, so fields it
// lacks survive. Every adoption emits catalogDidChange().
//
// current() may be called on any thread; the held catalog, the time of the last network
// refresh and the scheduled-refresh flag are guarded by one mutex, never held across I/O. The
// coroutines run on the service's own thread (the network replies need its event loop) and
// end without work once the service is gone.
class ModelCatalogService : public QObject
{
    Q_OBJECT

public:
    struct Error
    {
        // `noCatalogAvailable`: a refresh that made no attempt at all.
        enum class Kind { httpError, noCatalogAvailable, transportFailed, decodeFailed,
                          writeFailed };

        Kind kind = Kind::noCatalogAvailable;
        int status = 0;  // httpError
        QString detail;  // the underlying error's text
        // For log lines only; the catalog has no user-facing error text.
        QString description() const;
        bool operator==(const Error &) const = default;
    };

    // A fetched body. A type of its own because GCC 12 cannot compile a QCoro task of
    // std::expected<QByteArray, E>: a QByteArray converts from the nullptr that the task
    // compares its coroutine handle with.
    struct Body
    {
        explicit Body(QByteArray bytes) : bytes(std::move(bytes)) {}
        Body(std::nullptr_t) = delete;
        QByteArray bytes;
    };
    using FetchResult = std::expected<Body, Error>;
    using Fetcher = std::function<QCoro::Task<FetchResult>(QUrl)>;
    using Sleeper = std::function<QCoro::Task<>(std::chrono::nanoseconds)>;
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds fetchTimeout{15};
    // Responses larger than this are abandoned: a catalog is some kilobytes.
    static constexpr qint64 maximumDocumentSize = 16 * 1024 * 1024;

    // A `maxFetchAttempts` below 1 counts as 1.
    ModelCatalogService(QString cacheFilePath, QUrl remoteURL, Fetcher fetcher,
                        int maxFetchAttempts, Sleeper sleeper, Clock now,
                        QObject *parent = nullptr);

    // Made on first use, on the calling thread, with the production parts and 3 attempts.
    static ModelCatalogService &shared();
    // "models.json" in the Application Support folder (the data root's "support" folder while
    // KESTRUNE_DATA_DIR is set).
    static QString defaultCacheFilePath();
    // One GET of the URL, reloaded from the origin, within `fetchTimeout`.
    static QCoro::Task<FetchResult> defaultFetcher(QUrl url);
    static QCoro::Task<FetchResult> fetch(QUrl url, std::chrono::milliseconds timeout);
    static QCoro::Task<> defaultSleeper(std::chrono::nanoseconds duration);

    std::optional<ModelCatalog> current() const;
    // From memory, else from the disk cache (refreshing in the background), else the network.
    QCoro::Task<std::expected<ModelCatalog, Error>> load();
    // A network refresh now; the adopted catalog.
    QCoro::Task<std::expected<ModelCatalog, Error>> refresh();
    // A network refresh unless the last one is younger than `olderThan`; failures are logged.
    QCoro::Task<> refreshIfStale(std::chrono::duration<double> olderThan);
    // refreshIfStale() in the background, unless a scheduled one still runs.
    void scheduleRefreshIfStale(std::chrono::duration<double> olderThan);

signals:
    void catalogDidChange();

private:
    void store(const ModelCatalog &catalog);
    QCoro::Task<std::expected<ModelCatalog, Error>> fetchAndCache();
    QCoro::Task<FetchResult> fetchDataWithRetry();
    std::expected<void, Error> writeCache(const QByteArray &bytes) const;
    ModelCatalog normalizeFetchedCatalog(const ModelCatalog &fetched) const;

    static QCoro::Task<> refreshInBackground(QPointer<ModelCatalogService> service);
    static QCoro::Task<> runScheduledRefresh(QPointer<ModelCatalogService> service,
                                             std::chrono::duration<double> olderThan);

    const QString m_cacheFilePath;
    const QUrl m_remoteURL;
    const Fetcher m_fetcher;
    const int m_maxFetchAttempts;
    const Sleeper m_sleeper;
    const Clock m_now;
    mutable QMutex m_lock;
    std::optional<ModelCatalog> m_inMemory;
    std::optional<QDateTime> m_lastFetch;
    bool m_staleRefreshRunning = false;
};

} // namespace kestrune
