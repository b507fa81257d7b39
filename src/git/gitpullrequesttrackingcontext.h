#pragma once

#include <QString>
#include <QUrl>

namespace kestrune {

// Where a worktree's pull requests are looked up: the worktree and the web address of its
// upstream remote's repository.
struct GitPullRequestTrackingContext
{
    QString worktreePath;
    QUrl remoteWebURL;

    bool operator==(const GitPullRequestTrackingContext &) const = default;
};

} // namespace kestrune
