#pragma once

#include "core/pullrequesthealth.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// The pull-request monitor's memory and diagnostics. Immutable values: a change replaces the
// whole record.
namespace kestrune {

// What a worktree's agent was last asked to fix, and how often it was asked again.
struct BabysitPingState
{
    QString headSHA;
    QDateTime lastPingedAt;
    qint64 renudgeCount = 0;
    bool isStuck = false;

    bool operator==(const BabysitPingState &) const = default;
};

// What the monitor saw and did at its last tick for a worktree.
struct BabysitDebugState
{
    QString worktreeID;
    qint64 prNumber = 0;
    std::optional<QUrl> remoteWebURL;
    std::optional<PullRequestHealth> health;
    QString lastAction;   // the name of a BabysitAction
    QString lastDispatch;
    QDateTime lastTickAt;
    std::optional<QString> lastError;
    std::optional<QString> lastPingedHeadSHA;
    bool isInProgress = false;

    bool operator==(const BabysitDebugState &) const = default;
};

// One row of the monitoring debug window: a worktree's pull request joined with its last tick.
struct PullRequestMonitoringDebugState
{
    QString worktreeID;
    qint64 prNumber = 0;
    QString title;
    QUrl url;
    bool isDraft = false;
    bool isBabysat = false;
    std::optional<QUrl> remoteWebURL;
    std::optional<PullRequestHealth> health;
    QString lastAction;
    QString lastDispatch;
    std::optional<QDateTime> lastTickAt;
    std::optional<QString> lastError;
    std::optional<QString> lastPingedHeadSHA;

    // The row of a pull request: fields of the tick when there was one, else "none", "pending
    // first monitor tick" and the worktree's known remote address.
    static PullRequestMonitoringDebugState make(const QString &worktreeID, qint64 prNumber,
                                                const QString &title, const QUrl &url,
                                                bool isDraft, bool isBabysat,
                                                const std::optional<BabysitDebugState> &tick,
                                                const std::optional<QUrl> &knownRemoteWebURL);

    bool operator==(const PullRequestMonitoringDebugState &) const = default;
};

inline PullRequestMonitoringDebugState PullRequestMonitoringDebugState::make(
    const QString &worktreeID, qint64 prNumber, const QString &title, const QUrl &url,
    bool isDraft, bool isBabysat, const std::optional<BabysitDebugState> &tick,
    const std::optional<QUrl> &knownRemoteWebURL)
{
    if (!tick)
        return {worktreeID, prNumber, title, url, isDraft, isBabysat, knownRemoteWebURL,
                std::nullopt, QStringLiteral("none"), QStringLiteral("pending first monitor tick"),
                std::nullopt, std::nullopt, std::nullopt};
    return {worktreeID, prNumber, title, url, isDraft, isBabysat,
            tick->remoteWebURL ? tick->remoteWebURL : knownRemoteWebURL, tick->health,
            tick->lastAction, tick->lastDispatch, tick->lastTickAt, tick->lastError,
            tick->lastPingedHeadSHA};
}

} // namespace kestrune
