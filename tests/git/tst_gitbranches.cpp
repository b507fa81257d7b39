#include "gitfixture.h"

#include <QCoroTask>
#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class GitBranchTest : public ::testing::Test, protected ServiceFixture
{
protected:
    // A repository cloned from a bare "origin" that has "main" and the given branches.
    QString clonedRepository(const QStringList &branches)
    {
        const QString source = repositories.makeRepository(u"source"_s);
        for (const QString &branch : branches)
            repositories.git(source, {u"branch"_s, branch});
        repositories.git(repositories.root(), {u"clone"_s, u"-q"_s, u"--bare"_s, source, u"origin.git"_s});
        repositories.git(repositories.root(), {u"clone"_s, u"-q"_s, u"origin.git"_s, u"clone"_s});
        const QString clone = repositories.path(u"clone"_s);
        repositories.git(clone, {u"config"_s, u"user.name"_s, u"Test User"_s});
        repositories.git(clone, {u"config"_s, u"user.email"_s, u"test@example.com"_s});
        return clone;
    }
};

TEST_F(GitBranchTest, ListsShortNamesOnceAndSortedCaseSensitively)
{
    const QString repository = clonedRepository({u"alpha"_s, u"Zeta"_s, u"feature/login"_s});
    const QStringList expected{u"Zeta"_s, u"alpha"_s, u"feature/login"_s, u"main"_s};
    EXPECT_EQ(QCoro::waitFor(service->listBranches(repository)), expected);
    EXPECT_EQ(QCoro::waitFor(service->remoteBranchNames(repository)), expected);
    EXPECT_EQ(QCoro::waitFor(service->remoteOriginURL(repository)), repositories.path(u"origin.git"_s));

    EXPECT_EQ(QCoro::waitFor(service->listBranches(repositories.root())),
              std::unexpected(GitServiceError{GitError::notAGitRepository()}));
    EXPECT_EQ(QCoro::waitFor(service->remoteBranchNames(repositories.root())), QStringList());
    EXPECT_EQ(QCoro::waitFor(service->remoteOriginURL(repositories.root())), std::nullopt);
}

TEST_F(GitBranchTest, ReferenceNames)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {u"refs/heads/main"_s, u"main"_s},
        {u"refs/remotes/origin/feature/login"_s, u"feature/login"_s},
        {u"refs/remotes/HEAD"_s, std::nullopt},
        {u"refs/remotes/origin/HEAD"_s, std::nullopt},
        {u"refs/heads/"_s, std::nullopt},
        {u"refs/tags/v1"_s, std::nullopt},
    };
    for (const auto &[ref, name] : cases)
        EXPECT_EQ(GitService::normalizedBranchName(ref), name) << ref.toStdString();
    const auto remote = GitService::remoteBranchReference(u"refs/remotes/origin/feature/login"_s);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->shortName, u"origin/feature/login"_s);
    EXPECT_EQ(remote->branchName, u"feature/login"_s);
    EXPECT_FALSE(GitService::remoteBranchReference(u"refs/remotes/origin/"_s));
}

TEST_F(GitBranchTest, RecencyMergesLocalAndRemoteBranches)
{
    const QString repository = clonedRepository({u"fix"_s});
    // "fix" also on a second remote: a remote-only name on two remotes is left out.
    repositories.git(repository, {u"remote"_s, u"add"_s, u"upstream"_s, repositories.path(u"origin.git"_s)});
    repositories.git(repository, {u"fetch"_s, u"-q"_s, u"upstream"_s});
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"-b"_s, u"newest"_s});
    repositories.write(repository + u"/n.txt"_s, "n\n");
    qputenv("GIT_COMMITTER_DATE", "2030-01-01T00:00:00+00:00");
    repositories.commitAll(repository, u"Newest"_s);
    qunsetenv("GIT_COMMITTER_DATE");

    QList<GitBranchRef> branches = QCoro::waitFor(service->branchesByRecency(repository));
    QStringList names;
    for (const GitBranchRef &branch : branches)
        names << branch.name;
    EXPECT_EQ(names.first(), u"newest"_s);
    EXPECT_EQ(branches.first().lastCommitDate, QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(names.count(u"main"_s), 1);
    EXPECT_FALSE(names.contains(u"fix"_s));

    repositories.git(repository, {u"branch"_s, u"fix"_s, u"origin/fix"_s});
    names.clear();
    for (const GitBranchRef &branch : QCoro::waitFor(service->branchesByRecency(repository)))
        names << branch.name;
    EXPECT_EQ(names.count(u"fix"_s), 1);
    EXPECT_TRUE(QCoro::waitFor(service->branchesByRecency(repositories.root())).isEmpty());
}

TEST_F(GitBranchTest, DefaultBranchChain)
{
    const QString cloned = clonedRepository({u"develop"_s});
    EXPECT_EQ(QCoro::waitFor(service->remoteDefaultBranchName(cloned)), u"main"_s);
    repositories.git(cloned, {u"remote"_s, u"set-head"_s, u"origin"_s, u"develop"_s});
    EXPECT_EQ(QCoro::waitFor(service->defaultBranchName(cloned)), u"develop"_s);

    // No origin/HEAD, detached, only "master": master.
    const QString master = repositories.path(u"master"_s);
    QDir().mkpath(master);
    repositories.git(master, {u"init"_s, u"-q"_s, u"-b"_s, u"master"_s});
    repositories.write(master + u"/f"_s, "f\n");
    repositories.git(master, {u"add"_s, u"f"_s});
    repositories.git(master, {u"-c"_s, u"user.name=T"_s, u"-c"_s, u"user.email=t@e"_s, u"commit"_s, u"-qm"_s, u"m"_s});
    repositories.git(master, {u"checkout"_s, u"-q"_s, u"--detach"_s});
    EXPECT_EQ(QCoro::waitFor(service->remoteDefaultBranchName(master)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(service->defaultBranchName(master)), u"master"_s);
    EXPECT_EQ(QCoro::waitFor(service->headBranchName(master)), u"master"_s);
    EXPECT_TRUE(QCoro::waitFor(service->headCommitSHA(master)).has_value());

    EXPECT_EQ(QCoro::waitFor(service->defaultBranchName(repositories.root())), u"main"_s);
    EXPECT_EQ(QCoro::waitFor(service->headCommitSHA(repositories.root())), std::nullopt);
}

} // namespace
