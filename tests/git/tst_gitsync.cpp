#include "remoteservicefixture.h"

#include "git/remote/gitremotetransport.h"

#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Operation = GitRemoteFailure::Operation;

class GitSyncTest : public ::testing::Test, protected RemoteServiceFixture
{
protected:
    void addRemote(const QString &repository, const QString &name, const QString &url)
    {
        repositories.git(repository, {u"remote"_s, u"add"_s, name, url});
    }

    GitResult<void> fetch(const QString &worktree)
    {
        return QCoro::waitFor(service->fetchRemote(worktree));
    }
    GitResult<void> pull(const QString &worktree, bool fastForwardOnly)
    {
        return QCoro::waitFor(service->pullChanges(worktree, fastForwardOnly));
    }
    GitResult<void> push(const QString &worktree)
    {
        return QCoro::waitFor(service->pushChanges(worktree));
    }

    bool hasRef(const QString &repository, const QString &ref)
    {
        return repositories.gitStatus(repository, {u"rev-parse"_s, u"--verify"_s, u"-q"_s, ref})
            == 0;
    }
};

TEST_F(GitSyncTest, FetchTriesEveryRemoteAndRaisesTheFirstFailureLast)
{
    const QString good = bareRepository(u"good"_s);
    const QString work = repositories.makeRepository(u"work"_s);
    addRemote(work, u"broken"_s, u"git@unreachable.invalid:o/r.git"_s);
    addRemote(work, u"lost"_s, repositories.path(u"missing.git"_s));
    addRemote(work, u"good"_s, good);

    const GitResult<void> fetched = fetch(work);
    const GitRemoteFailure *failure = errorOf(fetched).remoteFailure();
    ASSERT_NE(failure, nullptr) << errorOf(fetched).message().toStdString();
    EXPECT_EQ(failure->operation, Operation::fetch(u"broken"_s));
    EXPECT_EQ(failure->kind, GitRemoteFailure::Kind::networkFailure);
    EXPECT_TRUE(failure->diagnostic.contains(u"Could not resolve hostname"_s));
    EXPECT_TRUE(hasRef(work, u"refs/remotes/good/main"_s)); // fetched after the failures

    // The fetch runs with names behind "--end-of-options" and nothing forced.
    for (const QStringList &arguments : executor->runsWith(u"fetch"_s))
        EXPECT_EQ(arguments.mid(arguments.size() - 2, 1), QStringList {u"--end-of-options"_s});

    // Alone, the unreachable local remote is an ordinary fetch failure with git's words.
    repositories.git(work, {u"remote"_s, u"remove"_s, u"broken"_s});
    const GitServiceError lost = errorOf(fetch(work));
    ASSERT_NE(lost.gitError(), nullptr);
    EXPECT_EQ(lost.git.kind, GitError::Kind::fetchFailed);
    EXPECT_TRUE(lost.message().contains(u"missing.git"_s));
}

TEST_F(GitSyncTest, RemotesLeftOutOfFetchAllAreSkipped)
{
    const QString work = repositories.makeRepository(u"work"_s);
    EXPECT_TRUE(fetch(work)); // no remotes: nothing to fetch
    EXPECT_EQ(executor->runs, QList<QStringList> {QStringList {u"remote"_s}});

    addRemote(work, u"lost"_s, repositories.path(u"missing.git"_s));
    addRemote(work, u"good"_s, bareRepository(u"good"_s));
    repositories.git(work, {u"config"_s, u"remote.lost.skipFetchAll"_s, u"TRUE"_s});
    EXPECT_TRUE(fetch(work));
    EXPECT_TRUE(hasRef(work, u"refs/remotes/good/main"_s));

    repositories.git(work, {u"config"_s, u"remote.lost.skipFetchAll"_s, u"false"_s});
    EXPECT_FALSE(fetch(work));
}

TEST_F(GitSyncTest, FetchOutsideARepositoryAndRefusedKeys)
{
    EXPECT_EQ(fetch(repositories.root()),
              std::unexpected(GitServiceError {GitError::notAGitRepository()}));

    useSSHMode(u"publickey"_s);
    const QString work = repositories.makeRepository(u"work"_s);
    const QString url = gitHubSSH(u"o/r.git"_s);
    addRemote(work, u"origin"_s, url);
    const GitResult<void> refused = fetch(work);
    const GitRemoteFailure *failure = errorOf(refused).remoteFailure();
    ASSERT_NE(failure, nullptr) << errorOf(refused).message().toStdString();
    EXPECT_EQ(failure->kind, GitRemoteFailure::Kind::sshPublicKeyRejected);
    const QString replacement = u"https://"_s + GitRemoteTransport::gitHubHost() + u"/o/r.git"_s;
    EXPECT_EQ(failure->recoveryTarget,
              (GitRemoteRecoveryTarget {work, work, u"origin"_s, GitRemoteURLSlot::fetch(), url,
                                        replacement}));

    // Two fetch URLs: no single URL to switch.
    repositories.git(work, {u"config"_s, u"--add"_s, u"remote.origin.url"_s, gitHubSSH(u"o/s"_s)});
    const GitResult<void> ambiguous = fetch(work);
    ASSERT_NE(errorOf(ambiguous).remoteFailure(), nullptr);
    EXPECT_EQ(errorOf(ambiguous).remote.kind, GitRemoteFailure::Kind::sshPublicKeyRejected);
    EXPECT_EQ(errorOf(ambiguous).remote.recoveryTarget, std::nullopt);
}

TEST_F(GitSyncTest, HugeOutputOfAFailingRemoteIsClassifiedAndBounded)
{
    useSSHMode(u"flood"_s);
    const QString work = repositories.makeRepository(u"work"_s);
    addRemote(work, u"origin"_s, u"git@unreachable.invalid:o/r.git"_s);
    const GitResult<void> fetched = fetch(work);
    const GitRemoteFailure *failure = errorOf(fetched).remoteFailure();
    ASSERT_NE(failure, nullptr);
    // The marker at the very end of megabytes of output still decides the kind.
    EXPECT_EQ(failure->kind, GitRemoteFailure::Kind::networkFailure);
    EXPECT_LE(failure->diagnostic.size(), GitRemoteFailure::diagnosticLimit);
    EXPECT_FALSE(failure->diagnostic.contains(u"ghp_floodsecret"_s));
    EXPECT_FALSE(failure->diagnostic.contains(u'\n'));
}

TEST_F(GitSyncTest, ManagedGitHubCredentialsComeFromTheServicesProvider)
{
    auto provider = std::make_shared<FixedCredentialContextProvider>();
    provider->result = GitCredentialContext {u"octo"_s, [](const QString &text) {
                                                 return QString(text).replace(u"ghp_token"_s,
                                                                              u"***"_s);
                                             }};
    credentials = provider;
    useSSHMode(u"unresolved"_s);
    // No network: the fetch itself is answered as GitHub would refuse it.
    executor->intercept = [](const QStringList &arguments) -> std::optional<GitCommandResult> {
        if (!arguments.contains(u"fetch"_s))
            return std::nullopt;
        return GitCommandResult::fromText(
            {}, u"remote: Invalid username or token ghp_token.\nfatal: Authentication failed"_s,
            128);
    };
    const QString work = repositories.makeRepository(u"work"_s);
    const QString url = u"https://"_s + GitRemoteTransport::gitHubHost() + u"/o/r.git"_s;
    addRemote(work, u"origin"_s, url);

    const GitResult<void> fetched = fetch(work);
    const GitRemoteFailure *failure = errorOf(fetched).remoteFailure();
    ASSERT_NE(failure, nullptr) << errorOf(fetched).message().toStdString();
    EXPECT_EQ(failure->kind, GitRemoteFailure::Kind::httpsAuthenticationOrAuthorization);
    EXPECT_FALSE(failure->diagnostic.contains(u"ghp_token"_s));
    EXPECT_EQ(provider->requests, 1);
    const QStringList arguments = executor->runsWith(u"fetch"_s).first();
    EXPECT_EQ(arguments.mid(0, 10), GitRemoteCommandRunner::managedGitHubConfiguration(u"octo"_s));
    EXPECT_EQ(arguments.mid(10), (QStringList {u"fetch"_s, u"--prune"_s, u"--quiet"_s,
                                               u"--end-of-options"_s, u"origin"_s}));
}

class GitPullPushTest : public GitSyncTest
{
protected:
    GitPullPushTest()
    {
        origin = bareRepository(u"origin"_s);
        work = cloneOf(origin, u"work"_s);
        other = cloneOf(origin, u"other"_s);
    }

    void publishFromOther(const QString &file, const QByteArray &contents)
    {
        commitFile(other, file, contents);
        repositories.git(other, {u"push"_s, u"-q"_s});
    }

    QString origin;
    QString work;
    QString other;
};

TEST_F(GitPullPushTest, PullsFastForwardOrMergesAndExplainsDivergence)
{
    publishFromOther(u"a.txt"_s, "a\n");
    ASSERT_TRUE(pull(work, true));
    EXPECT_EQ(head(work), head(other));

    commitFile(work, u"mine.txt"_s, "mine\n");
    publishFromOther(u"theirs.txt"_s, "theirs\n");
    EXPECT_EQ(pull(work, true),
              std::unexpected(GitServiceError {GitError::pullFailed(
                  u"Remote changes cannot be merged because branches have diverged.\n\n"
                  u"Please rebase or merge manually outside the app."_s)}));
    ASSERT_TRUE(pull(work, false));
    EXPECT_TRUE(hasRef(work, u"HEAD^2"_s)); // a merge commit
    // Every pull runs in the C locale through the remote runner.
    EXPECT_EQ(executor->runsWith(u"pull"_s).last(),
              (QStringList {u"pull"_s, u"--no-rebase"_s}));
}

TEST_F(GitPullPushTest, ConflictingMergePullIsAbortedOrReportedAsStuck)
{
    commitFile(work, u"README.md"_s, "mine\n");
    publishFromOther(u"README.md"_s, "theirs\n");
    const QString before = head(work);
    EXPECT_EQ(pull(work, false),
              std::unexpected(GitServiceError {GitError::pullFailed(
                  u"Sync found merge conflicts, so Kestrune aborted the merge. Your branch is "
                  u"unchanged. Resolve the conflicts manually outside the app, then Sync "
                  u"again."_s)}));
    EXPECT_EQ(head(work), before);
    EXPECT_FALSE(hasRef(work, u"MERGE_HEAD"_s));

    executor->intercept = [](const QStringList &arguments) -> std::optional<GitCommandResult> {
        if (arguments == QStringList {u"merge"_s, u"--abort"_s})
            return GitCommandResult::fromText({}, u"fatal: cannot abort"_s, 128);
        return std::nullopt;
    };
    EXPECT_EQ(pull(work, false),
              std::unexpected(GitServiceError {GitError::pullFailed(
                  u"Sync found merge conflicts, but Kestrune could not abort the merge "
                  u"automatically. Resolve the merge state manually outside the app before "
                  u"syncing again."_s)}));
    EXPECT_TRUE(hasRef(work, u"MERGE_HEAD"_s));
}

TEST_F(GitPullPushTest, PullFailuresTheUserCanActOn)
{
    publishFromOther(u"README.md"_s, "theirs\n");
    repositories.write(work + u"/README.md"_s, "local edit\n");
    EXPECT_EQ(pull(work, true), std::unexpected(GitServiceError {GitError::pullFailed(
                                    u"You have local changes that would be overwritten. Commit "
                                    u"or discard them first."_s)}));

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"lonely"_s});
    EXPECT_EQ(pull(work, true), std::unexpected(GitServiceError {GitError::pullFailed(
                                    u"This branch does not have a remote tracking branch "
                                    u"configured."_s)}));

    const QString anonymous = repositories.path(u"anonymous"_s);
    repositories.git(repositories.root(), {u"clone"_s, u"-q"_s, origin, anonymous});
    EXPECT_EQ(pull(anonymous, false),
              std::unexpected(GitServiceError {GitError::commitIdentityMissing()}));
}

TEST_F(GitPullPushTest, PushesToTheUpstreamOrPublishesTheBranch)
{
    commitFile(work, u"a.txt"_s, "a\n");
    ASSERT_TRUE(push(work));
    EXPECT_EQ(head(origin, u"main"_s), head(work));
    EXPECT_EQ(executor->runsWith(u"push"_s).last(), QStringList {u"push"_s});

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    commitFile(work, u"b.txt"_s, "b\n");
    ASSERT_TRUE(push(work));
    EXPECT_EQ(executor->runsWith(u"push"_s).last(),
              (QStringList {u"push"_s, u"-u"_s, u"--end-of-options"_s, u"origin"_s,
                            u"feature"_s}));
    EXPECT_EQ(head(work, u"@{upstream}"_s), head(work));
}

TEST_F(GitPullPushTest, PushRefusals)
{
    repositories.git(work, {u"checkout"_s, u"-q"_s, u"--detach"_s});
    executor->runs.clear();
    EXPECT_EQ(push(work), std::unexpected(GitServiceError {GitError::pushFailed(
                              u"Cannot publish from a detached HEAD. Please check out a branch "
                              u"first."_s)}));
    EXPECT_TRUE(executor->runsWith(u"push"_s).isEmpty());

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"--orphan"_s, u"empty"_s});
    EXPECT_EQ(push(work), std::unexpected(GitServiceError {GitError::nothingToPush()}));

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-f"_s, u"main"_s});
    publishFromOther(u"theirs.txt"_s, "theirs\n");
    repositories.git(work, {u"fetch"_s, u"-q"_s});
    commitFile(work, u"mine.txt"_s, "mine\n");
    EXPECT_EQ(push(work), std::unexpected(GitServiceError {GitError::pushFailed(
                              u"The push was rejected because the remote contains commits you "
                              u"don't have locally.\n\nPlease rebase or merge manually outside "
                              u"the app, then push again."_s)}));

    const QString alone = repositories.makeRepository(u"alone"_s);
    EXPECT_EQ(push(alone), std::unexpected(GitServiceError {GitError::noRemoteConfigured()}));
}

TEST_F(GitPullPushTest, PushFailureTextsHaveCredentialsMasked)
{
    const QString hook = work + u"/.git/hooks/pre-push"_s;
    repositories.write(hook,
                       "#!/bin/sh\n"
                       "echo 'mirror https://deploy:pa/ss@word@mirror.example/x refused' >&2\n"
                       "exit 1\n");
    QFile::setPermissions(hook, QFile::permissions(hook) | QFileDevice::ExeUser);
    commitFile(work, u"a.txt"_s, "a\n");
    const GitServiceError error = errorOf(push(work));
    ASSERT_NE(error.gitError(), nullptr);
    EXPECT_EQ(error.git.kind, GitError::Kind::pushFailed);
    EXPECT_TRUE(error.message().contains(u"https://[REDACTED]@mirror.example/x refused"_s))
        << error.message().toStdString();
    EXPECT_FALSE(error.message().contains(u"ss@word"_s));
}

TEST_F(GitPullPushTest, PushRemoteFollowsTheBranchThenTheDefaultThenTheFirstRemote)
{
    const QString fork = bareRepository(u"fork"_s);
    const QString upstream = bareRepository(u"upstream"_s);
    addRemote(work, u"fork"_s, fork);
    addRemote(work, u"upstream"_s, upstream);

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    repositories.git(work, {u"config"_s, u"branch.feature.pushRemote"_s, u"fork"_s});
    ASSERT_TRUE(push(work));
    EXPECT_TRUE(hasRef(fork, u"refs/heads/feature"_s));
    EXPECT_FALSE(hasRef(origin, u"refs/heads/feature"_s));

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"second"_s});
    repositories.git(work, {u"config"_s, u"remote.pushDefault"_s, u"upstream"_s});
    ASSERT_TRUE(push(work));
    EXPECT_TRUE(hasRef(upstream, u"refs/heads/second"_s));

    // Without any push configuration the first listed remote is used.
    repositories.git(work, {u"config"_s, u"--unset"_s, u"remote.pushDefault"_s});
    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"third"_s});
    ASSERT_TRUE(push(work));
    EXPECT_TRUE(hasRef(fork, u"refs/heads/third"_s)); // "fork" sorts first in git's list
}

TEST_F(GitPullPushTest, AheadBehindAgainstTheUpstream)
{
    EXPECT_EQ(QCoro::waitFor(service->aheadBehind(work)), (GitAheadBehind {0, 0, true}));
    commitFile(work, u"mine.txt"_s, "mine\n");
    publishFromOther(u"a.txt"_s, "a\n");
    publishFromOther(u"b.txt"_s, "b\n");
    ASSERT_TRUE(fetch(work));
    EXPECT_EQ(QCoro::waitFor(service->aheadBehind(work)), (GitAheadBehind {1, 2, true}));

    executor->intercept = [](const QStringList &arguments) -> std::optional<GitCommandResult> {
        if (arguments.first() == u"rev-list")
            return GitCommandResult::fromText(u"2\tmany\n"_s, {}, 0);
        return std::nullopt;
    };
    EXPECT_EQ(QCoro::waitFor(service->aheadBehind(work)), GitAheadBehind::zero());

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"lonely"_s});
    EXPECT_EQ(QCoro::waitFor(service->aheadBehind(work)), GitAheadBehind::noUpstream());
}

TEST_F(GitPullPushTest, CommitListsMarkPushedAndOwnCommits)
{
    repositories.write(work + u"/x.txt"_s, "x\n");
    repositories.git(work, {u"add"_s, u"-A"_s});
    repositories.git(work, {u"commit"_s, u"-q"_s, u"-m"_s, u"Mine\n\n  Body text  \n"_s,
                            u"--author=Me Again <TEST@Example.com>"_s});
    repositories.write(work + u"/y.txt"_s, "y\n");
    repositories.git(work, {u"add"_s, u"-A"_s});
    repositories.git(work, {u"commit"_s, u"-q"_s, u"-m"_s, u"Theirs"_s,
                            u"--author=Someone <someone@example.com>"_s});

    const QList<GitLocalCommit> local = QCoro::waitFor(service->localCommits(work));
    ASSERT_EQ(local.size(), 3);
    EXPECT_EQ(local.at(0).title, u"Theirs"_s);
    EXPECT_FALSE(local.at(0).isPushed);
    EXPECT_FALSE(local.at(0).isByLocalUser);
    EXPECT_EQ(local.at(1).body, u"Body text"_s);
    EXPECT_EQ(local.at(1).authorEmail, u"TEST@Example.com"_s);
    EXPECT_FALSE(local.at(1).isPushed);
    EXPECT_TRUE(local.at(1).isByLocalUser); // e-mail compared without letter case
    EXPECT_TRUE(local.at(2).isPushed);
    EXPECT_EQ(local.at(2).hash, head(origin, u"main"_s));

    publishFromOther(u"a.txt"_s, "a\n");
    ASSERT_TRUE(fetch(work));
    const QList<GitLocalCommit> incoming = QCoro::waitFor(service->remoteCommits(work));
    ASSERT_EQ(incoming.size(), 1);
    EXPECT_EQ(incoming.first().hash, head(other));
    EXPECT_TRUE(incoming.first().isPushed);
    EXPECT_EQ(incoming.first().authorName, u"Test User"_s);

    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"lonely"_s});
    EXPECT_TRUE(std::ranges::all_of(QCoro::waitFor(service->localCommits(work)),
                                    &GitLocalCommit::isPushed));
    EXPECT_TRUE(QCoro::waitFor(service->remoteCommits(work)).isEmpty());
}

TEST(GitLogParsingTest, ReadsRecordsAndSkipsBrokenOnes)
{
    const QChar field(0x1E);
    const QChar record(0);
    const QString output = u"h1"_s + field + u"Title "_s + field + u"\n body \n"_s + field
        + u"2026-01-02T03:04:05+01:00"_s + field + u"Ann"_s + field + u"ann@example.com"_s
        + record + u"\n"_s + u"h2"_s + field + u"Four"_s + field + field + u"not a date"_s
        + record + field + u"no hash"_s + field + field + u"x"_s + record + u"h3"_s + field
        + u"too few"_s + record + record;
    const QList<GitLocalCommit> commits = GitService::parseGitLogOutput(
        output, [](const QString &hash) { return hash == u"h1"; });
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(commits.at(0).title, u"Title "_s);
    EXPECT_EQ(commits.at(0).body, u"body"_s);
    EXPECT_EQ(commits.at(0).date, QDateTime(QDate(2026, 1, 2), QTime(2, 4, 5), Qt::UTC));
    EXPECT_EQ(commits.at(0).authorEmail, u"ann@example.com"_s);
    EXPECT_TRUE(commits.at(0).isPushed);
    EXPECT_EQ(commits.at(1).hash, u"h2"_s);
    EXPECT_EQ(commits.at(1).authorName, QString());
    EXPECT_EQ(commits.at(1).authorEmail, QString());
    EXPECT_FALSE(commits.at(1).isPushed);
    EXPECT_LE(qAbs(commits.at(1).date.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_TRUE(GitService::parseGitLogOutput(u" \n"_s, [](const QString &) { return true; })
                    .isEmpty());
}

} // namespace
