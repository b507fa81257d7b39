#include "remoteservicefixture.h"

#include "git/remote/gitremotetransport.h"

#include <QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using ReplacementError = GitRemoteURLReplacementError;

class GitPublishingTest : public ::testing::Test, protected RemoteServiceFixture
{
protected:
    GitPublishingTest() { work = repositories.makeRepository(u"work"_s); }

    QStringList config(const QString &key)
    {
        return repositories.git(work, {u"config"_s, u"--get-all"_s, key})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    GitResult<void> replace(const GitRemoteRecoveryTarget &target, const QString &repository)
    {
        return QCoro::waitFor(service->replaceRemoteURL(target, repository));
    }

    // The target of a publish that GitHub refused for its SSH key.
    std::optional<GitRemoteRecoveryTarget> refusedPublish()
    {
        const GitResult<void> pushed = QCoro::waitFor(
            service->pushSettingUpstream(u"origin"_s, u"main"_s, work));
        const GitRemoteFailure *failure = errorOf(pushed).remoteFailure();
        if (!failure) {
            ADD_FAILURE() << errorOf(pushed).message().toStdString();
            return std::nullopt;
        }
        EXPECT_EQ(failure->operation, GitRemoteFailure::Operation::publish(u"origin"_s));
        EXPECT_EQ(failure->kind, GitRemoteFailure::Kind::sshPublicKeyRejected);
        return failure->recoveryTarget;
    }

    static QString gitHubHTTPS(const QString &path)
    {
        return u"https://"_s + GitRemoteTransport::gitHubHost() + u'/' + path;
    }

    QString work;
};

TEST_F(GitPublishingTest, RemotesAndTheirWebAddress)
{
    EXPECT_EQ(QCoro::waitFor(service->listRemotes(work)), QStringList {});
    EXPECT_EQ(QCoro::waitFor(service->remoteWebURL(work)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(service->pullRequestTrackingContext(work)), std::nullopt);

    repositories.git(work, {u"remote"_s, u"add"_s, u"origin"_s, u"/srv/x"_s});
    struct Row {
        QString remote;
        QString web;
    };
    const QList<Row> rows {
        {u"git@git.example:team/app.git"_s, u"https://git.example/team/app"_s},
        {u"ssh://git@git.example/team/app.git"_s, u"https://git.example/team/app"_s},
        {u"ssh://deploy@git.example/team/app"_s, u"https://git.example/team/app"_s},
        {u"https://user:secret@git.example/team/app.git"_s, u"https://git.example/team/app"_s},
    };
    for (const Row &row : rows) {
        repositories.git(work, {u"remote"_s, u"set-url"_s, u"origin"_s, row.remote});
        EXPECT_EQ(QCoro::waitFor(service->remoteWebURL(work)), QUrl(row.web))
            << row.remote.toStdString();
    }
    EXPECT_EQ(QCoro::waitFor(service->pullRequestTrackingContext(work)),
              (GitPullRequestTrackingContext {work, QUrl(u"https://git.example/team/app"_s)}));

    // The checked-out branch's own remote wins over origin.
    repositories.git(work, {u"remote"_s, u"add"_s, u"fork"_s, u"git@fork.example:me/app.git"_s});
    repositories.git(work, {u"config"_s, u"branch.main.remote"_s, u"fork"_s});
    EXPECT_EQ(QCoro::waitFor(service->remoteWebURL(work)), QUrl(u"https://fork.example/me/app"_s));
    EXPECT_EQ(QCoro::waitFor(service->listRemotes(work)),
              (QStringList {u"fork"_s, u"origin"_s}));
}

TEST_F(GitPublishingTest, InitialisesRepositoriesAndAddsRemotes)
{
    const QString missing = repositories.path(u"missing"_s);
    executor->runs.clear();
    EXPECT_EQ(QCoro::waitFor(service->initRepository(missing)),
              std::unexpected(GitServiceError {
                  GitError::initFailed(u"Folder does not exist: "_s + missing)}));
    EXPECT_TRUE(executor->runs.isEmpty());

    const QString fresh = repositories.path(u"fresh"_s);
    ASSERT_TRUE(QDir().mkpath(fresh));
    ASSERT_TRUE(QCoro::waitFor(service->initRepository(fresh)));
    EXPECT_TRUE(QDir(fresh + u"/.git"_s).exists());

    ASSERT_TRUE(QCoro::waitFor(service->addRemote(u"origin"_s, u"/srv/a"_s, fresh)));
    const GitServiceError duplicate
        = errorOf(QCoro::waitFor(service->addRemote(u"origin"_s, u"/srv/b"_s, fresh)));
    EXPECT_EQ(duplicate.message(),
              u"Failed to add remote: error: remote origin already exists."_s);

    // A name that looks like an option is still only a name.
    ASSERT_TRUE(QCoro::waitFor(service->addRemote(u"--mirror=push"_s, u"/srv/c"_s, fresh)));
    EXPECT_EQ(repositories.git(fresh, {u"config"_s, u"remote.--mirror=push.url"_s}),
              u"/srv/c\n"_s);
}

TEST_F(GitPublishingTest, PublishesWithUpstreamOrReportsTheFailure)
{
    const QString origin = bareRepository(u"origin"_s);
    repositories.git(work, {u"remote"_s, u"add"_s, u"origin"_s, origin});
    repositories.git(work, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    ASSERT_TRUE(QCoro::waitFor(service->pushSettingUpstream(u"origin"_s, u"feature"_s, work)));
    EXPECT_EQ(head(work, u"@{upstream}"_s), head(origin, u"feature"_s));

    executor->runs.clear();
    const QStringList refused {u"+main"_s, u"--force"_s, u"a..b"_s};
    for (const QString &branch : refused) {
        EXPECT_EQ(QCoro::waitFor(service->pushSettingUpstream(u"origin"_s, branch, work)),
                  std::unexpected(GitServiceError {GitError::invalidBranchName(branch)}));
    }
    EXPECT_TRUE(executor->runs.isEmpty());

    repositories.git(work, {u"remote"_s, u"add"_s, u"lost"_s, repositories.path(u"none.git"_s)});
    const GitServiceError lost = errorOf(
        QCoro::waitFor(service->pushSettingUpstream(u"lost"_s, u"feature"_s, work)));
    ASSERT_NE(lost.gitError(), nullptr);
    EXPECT_EQ(lost.git.kind, GitError::Kind::pushFailed);
    EXPECT_TRUE(lost.message().contains(u"none.git"_s));
}

TEST_F(GitPublishingTest, RefusedKeyYieldsTheOneURLToSwitchAndTheSwitchChecksIt)
{
    useSSHMode(u"publickey"_s);
    const QString url = gitHubSSH(u"o/r.git"_s);
    repositories.git(work, {u"remote"_s, u"add"_s, u"origin"_s, url});
    const auto fetchTarget = refusedPublish();
    ASSERT_TRUE(fetchTarget);
    EXPECT_EQ(*fetchTarget, (GitRemoteRecoveryTarget {work, work, u"origin"_s,
                                                      GitRemoteURLSlot::fetch(), url,
                                                      gitHubHTTPS(u"o/r.git"_s)}));

    const QString pushURL = gitHubSSH(u"o/push"_s);
    repositories.git(work, {u"remote"_s, u"set-url"_s, u"--push"_s, u"origin"_s, pushURL});
    const auto pushTarget = refusedPublish();
    ASSERT_TRUE(pushTarget);
    EXPECT_EQ(pushTarget->slot, GitRemoteURLSlot::push(0));
    EXPECT_EQ(pushTarget->originalURL, pushURL);
    EXPECT_EQ(pushTarget->replacementURL, gitHubHTTPS(u"o/push.git"_s));

    // From another worktree of the same repository the target is stale.
    const QString other = repositories.path(u"other-worktree"_s);
    repositories.git(work, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"side"_s, other});
    EXPECT_EQ(replace(*pushTarget, other),
              std::unexpected(GitServiceError {ReplacementError::staleRepository()}));

    ASSERT_TRUE(replace(*pushTarget, work));
    EXPECT_EQ(config(u"remote.origin.pushurl"_s), QStringList {gitHubHTTPS(u"o/push.git"_s)});
    EXPECT_EQ(config(u"remote.origin.url"_s), QStringList {url}); // the other slot is untouched
    // Done once: the URL no longer matches.
    EXPECT_EQ(replace(*pushTarget, work),
              std::unexpected(GitServiceError {ReplacementError::staleTarget()}));

    repositories.git(work, {u"config"_s, u"--add"_s, u"remote.origin.url"_s, gitHubSSH(u"o/s"_s)});
    EXPECT_EQ(replace(*fetchTarget, work),
              std::unexpected(GitServiceError {ReplacementError::ambiguousSlot()}));
    EXPECT_EQ(config(u"remote.origin.url"_s).size(), 2);
}

TEST_F(GitPublishingTest, RemoteNamesThatLookLikeOptionsStayNames)
{
    useSSHMode(u"publickey"_s);
    const QString url = gitHubSSH(u"o/r.git"_s);
    repositories.git(work, {u"config"_s, u"remote.-v.url"_s, url});
    GitRemoteRecoveryTarget target {work, work, u"-v"_s, GitRemoteURLSlot::fetch(), url,
                                    gitHubHTTPS(u"o/r.git"_s)};
    ASSERT_TRUE(replace(target, work));
    EXPECT_EQ(config(u"remote.-v.url"_s), QStringList {gitHubHTTPS(u"o/r.git"_s)});
}

} // namespace
