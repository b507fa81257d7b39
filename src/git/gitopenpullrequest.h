#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrune {

enum class GitPullRequestDisplayState { draft, open, merged, closed };
enum class GitPullRequestBranchAvailability { exists, deleted, unknown };
// Which references of a remote a probe lists.
enum class GitRemoteRefKind { tags, heads };

struct GitOpenPullRequest
{
    qint64 number = 0;
    QString title;
    QUrl url;
    bool isDraft = false;
    GitPullRequestDisplayState displayState = GitPullRequestDisplayState::open;

    // Without a display state: draft for a draft, else open.
    static GitOpenPullRequest make(qint64 number, const QString &title, const QUrl &url,
                                   bool isDraft,
                                   std::optional<GitPullRequestDisplayState> displayState = std::nullopt);

    bool operator==(const GitOpenPullRequest &) const = default;
};

struct GitPullRequestLifecycle
{
    GitOpenPullRequest pullRequest;
    GitPullRequestBranchAvailability branchAvailability = GitPullRequestBranchAvailability::unknown;

    bool operator==(const GitPullRequestLifecycle &) const = default;
};

inline GitOpenPullRequest GitOpenPullRequest::make(qint64 number, const QString &title,
                                                   const QUrl &url, bool isDraft,
                                                   std::optional<GitPullRequestDisplayState> state)
{
    return {number, title, url, isDraft,
            state.value_or(isDraft ? GitPullRequestDisplayState::draft
                                   : GitPullRequestDisplayState::open)};
}

} // namespace kestrune
