#include "git/gitservicing.h"

namespace kestrune {

QCoro::Task<std::optional<GitPullRequestTrackingContext>>
GitRemoteSyncing::pullRequestTrackingContext(QString worktree, std::stop_token cancellation)
{
    const std::optional<QUrl> webURL = co_await remoteWebURL(worktree, cancellation);
    if (!webURL)
        co_return std::nullopt;
    co_return GitPullRequestTrackingContext{worktree, *webURL};
}

} // namespace kestrune
