#pragma once

#include "core/pullrequesthealth.h"
#include "sourcecontrol/gitpullrequestlifecyclelookup.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <expected>

namespace kestrune {

// Why the pull-request service could not do what it was asked, in its own words.
struct GitHubPullRequestServiceError
{
    QString message;

    bool operator==(const GitHubPullRequestServiceError &) const = default;
};

// The pull requests of the hosting service, as source control uses them. The GitHub integration
// implements it.
class GitHubPullRequestService
{
public:
    virtual ~GitHubPullRequestService() = default;

    // found with the branch's pull request, notFound when the host knows none, unavailable when
    // the host gave no answer.
    virtual QCoro::Task<GitPullRequestLifecycleLookupResult>
    pullRequestLifecycle(QUrl remoteWebURL, QString headBranch, QString headSHA) = 0;
    // The web address of the created pull request.
    virtual QCoro::Task<std::expected<QUrl, GitHubPullRequestServiceError>>
    createPullRequest(QUrl remoteWebURL, QString title, QString body, QString headBranch,
                      QString baseBranch, bool draft) = 0;
    virtual QCoro::Task<std::expected<PullRequestHealth, GitHubPullRequestServiceError>>
    pullRequestHealth(QUrl remoteWebURL, qint64 number) = 0;
    virtual QCoro::Task<std::expected<void, GitHubPullRequestServiceError>>
    mergePullRequest(QUrl remoteWebURL, qint64 number, PullRequestMergeMethod method) = 0;
    virtual QCoro::Task<std::expected<void, GitHubPullRequestServiceError>>
    deletePullRequestBranch(QUrl remoteWebURL, qint64 number) = 0;
    virtual void recordDisplayHealth(QString worktreeID, PullRequestHealth health) = 0;
};

} // namespace kestrune
