#pragma once

#include "git/gitopenpullrequest.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrune {

// The outcome of looking a branch's pull request up on the host.
struct GitPullRequestLifecycleLookupResult
{
    enum class Kind { found, notFound, unavailable };

    Kind kind = Kind::unavailable;
    GitPullRequestLifecycle found_; // for found

    static GitPullRequestLifecycleLookupResult found(GitPullRequestLifecycle lifecycle)
    {
        return {Kind::found, std::move(lifecycle)};
    }
    static GitPullRequestLifecycleLookupResult notFound() { return {Kind::notFound, {}}; }
    static GitPullRequestLifecycleLookupResult unavailable() { return {Kind::unavailable, {}}; }

    std::optional<GitPullRequestLifecycle> lifecycle() const
    {
        if (kind == Kind::found)
            return found_;
        return std::nullopt;
    }

    bool operator==(const GitPullRequestLifecycleLookupResult &other) const
    {
        return kind == other.kind && (kind != Kind::found || found_ == other.found_);
    }
};

// The last completed lookup of a worktree: for which address, branch and commit, and when.
struct GitPullRequestLifecycleLookupCache
{
    // Seconds after which a matching entry no longer spares a lookup.
    static constexpr double refreshInterval = 300.0;

    QUrl remoteWebURL;
    QString headBranch;
    QString lookupSHA;
    QDateTime lastLookupAt;

    bool matches(const QUrl &url, const QString &branch, const QString &sha) const
    {
        return url == remoteWebURL && branch == headBranch && sha == lookupSHA;
    }
    // Less than refreshInterval has passed between the lookup and `now`.
    bool isCurrent(const QDateTime &now) const
    {
        return lastLookupAt.msecsTo(now) < qint64(refreshInterval * 1000);
    }

    bool operator==(const GitPullRequestLifecycleLookupCache &) const = default;
};

} // namespace kestrune
