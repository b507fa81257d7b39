#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// One model the installed Claude Code tool reports, in the catalog's id form
// ("claude-[a-z0-9-]+"), with the known effort levels it accepts.
struct ClaudeCLIModelInfo
{
    QString id;
    QString displayName;
    std::optional<QStringList> supportedEffortLevels;
    bool operator==(const ClaudeCLIModelInfo &) const = default;
};

// Learns the tool's models; none when nothing usable was learned. Blocks; call it off the GUI
// thread.
class ClaudeModelProbing
{
public:
    virtual ~ClaudeModelProbing() = default;
    virtual std::optional<QList<ClaudeCLIModelInfo>> loadModels() = 0;
};

// The application-wide list of the tool's models: at most one probe at a time, answers that a
// newer store or clear overtook are dropped, and every stored list is announced with
// catalogDidChange() (emitted on the thread that stored it, outside the lock). The lock guards
// the four state fields; any thread. Make it with create(); shared() is the application's.
class ClaudeModelCatalogCache : public QObject,
                                public std::enable_shared_from_this<ClaudeModelCatalogCache>
{
    Q_OBJECT

public:
    static std::shared_ptr<ClaudeModelCatalogCache> create();
    // Made on first use and never destroyed.
    static const std::shared_ptr<ClaudeModelCatalogCache> &shared();

    // Starts a probe in the background unless a fresh list is held or a probe runs.
    void prewarm(std::shared_ptr<ClaudeModelProbing> probe);
    // The same; finishes once the probe it started has run and its outcome is applied (at once
    // when it starts none).
    QFuture<void> warm(std::shared_ptr<ClaudeModelProbing> probe);
    void store(QList<ClaudeCLIModelInfo> models);
    // Marks the list stale: it stays readable, and the next warm-up probes again.
    void clear();
    bool isWarmupInFlight() const;
    std::optional<QList<ClaudeCLIModelInfo>> cachedModels() const;

signals:
    void catalogDidChange();

private:
    ClaudeModelCatalogCache() = default;

    // The generation of the warm-up to run, or none when none is needed.
    std::optional<quint64> beginWarmup();
    void finishWarmup(quint64 generation, std::optional<QList<ClaudeCLIModelInfo>> models);

    mutable std::mutex m_lock; // guards the fields below
    std::optional<QList<ClaudeCLIModelInfo>> m_cachedModels;
    bool m_isWarming = false;
    bool m_isStale = false;
    quint64 m_generation = 0;
};

// Starts a short-lived `claude` child in print mode, asks it for its models with one
// "initialize" control request and reads them from the answer; the child is always gone
// afterwards (closed input, then SIGTERM, then SIGKILL).
class ClaudeCLIModelProbe : public ClaudeModelProbing
{
public:
    ClaudeCLIModelProbe(QString executablePath, double timeoutSeconds)
        : m_executablePath(std::move(executablePath)), m_timeoutSeconds(timeoutSeconds)
    {}

    std::optional<QList<ClaudeCLIModelInfo>> loadModels() override;

    // The models of a matching control-response message; none without usable models.
    static std::optional<QList<ClaudeCLIModelInfo>> parse(const QJsonObject &controlResponse);
    // "claude-x-20250101" and "claude-x[1m]" give "claude-x"; none outside "claude-[a-z0-9-]+".
    static std::optional<QString> catalogIdentifier(const QString &raw);

private:
    const QString m_executablePath;
    const double m_timeoutSeconds;
};

} // namespace kestrune
