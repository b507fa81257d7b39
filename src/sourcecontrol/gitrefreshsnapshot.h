#pragma once

#include "git/gitaheadbehind.h"
#include "git/gitchangesummary.h"
#include "git/gitlocalcommit.h"
#include "git/remote/gitremotefailure.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrune {

// One reading of a worktree's git state. Without remotes the branch names are empty and the
// identifiers, address and pull-request changes absent.
struct GitRefreshSnapshot
{
    GitChangeSummary summary;
    GitAheadBehind aheadBehind;
    QList<GitLocalCommit> localCommits;
    QList<GitLocalCommit> remoteCommits;
    bool hasRemotes = false;
    std::optional<QUrl> remoteWebURL;
    QString headBranch;
    QString defaultBranch;
    std::optional<QString> upstreamCommitSHA;
    std::optional<QString> headCommitSHA;
    bool hasPullRequestChanges = false;

    bool operator==(const GitRefreshSnapshot &) const = default;
};

// The outcome of one refresh: the reading (absent only when a required fetch failed) and what
// went wrong with the fetch. A failure never comes without its description.
struct GitRefreshResult
{
    std::optional<GitRefreshSnapshot> snapshot;
    std::optional<QString> fetchErrorDescription;
    std::optional<GitRemoteFailure> fetchRemoteFailure;
};

} // namespace kestrune
