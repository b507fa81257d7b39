#include "gitfixture.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class GitWorktreeTest : public ::testing::Test, protected ServiceFixture
{
protected:
    QStringList branches(const QString &repository)
    {
        return repositories.git(repository, {u"branch"_s, u"--format=%(refname:short)"_s})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    QList<Worktree> worktrees(const QString &repository)
    {
        return QCoro::waitFor(service->listWorktrees(repository)).value();
    }
};

TEST_F(GitWorktreeTest, PathRules)
{
    EXPECT_EQ(service->calculateWorktreePath(u"/work/app"_s, u"fix"_s), u"/work/app.worktrees/fix"_s);
    EXPECT_EQ(service->calculateWorktreePath(u"/work/app"_s, u"fix"_s, u"/tmp/wt"_s), u"/tmp/wt/fix"_s);
}

TEST_F(GitWorktreeTest, CreatesListsAndRemovesAWorktree)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    const QString created = QCoro::waitFor(service->createWorktree(repository, u"feature-one"_s, u"main"_s)).value().text;
    EXPECT_EQ(created, repositories.path(u"repo.worktrees/feature-one"_s));
    EXPECT_TRUE(QFileInfo::exists(created + u"/README.md"_s));

    const QString spaced = repositories.path(u"with space/wt"_s);
    ASSERT_TRUE(QCoro::waitFor(service->createWorktreeAtPath(repository, u"spaced"_s, u"main"_s, spaced, false)));
    repositories.git(spaced, {u"checkout"_s, u"-q"_s, u"--detach"_s});

    const QList<Worktree> listed = worktrees(repository);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.at(0), (Worktree{repository, u"main"_s, true}));
    EXPECT_EQ(listed.at(1), (Worktree{created, u"feature-one"_s, false}));
    EXPECT_EQ(listed.at(2), (Worktree{spaced, u"detached"_s, false}));
    EXPECT_EQ(QCoro::waitFor(service->mainWorktreeRoot(created)), repository);
    EXPECT_EQ(QCoro::waitFor(service->mainWorktreeRoot(repositories.root())), std::nullopt);

    ASSERT_TRUE(QCoro::waitFor(service->removeWorktree(repository, listed.at(1), true)));
    EXPECT_FALSE(QFileInfo::exists(created));
    EXPECT_FALSE(branches(repository).contains(u"feature-one"_s));
    // Removing a detached worktree deletes no branch.
    ASSERT_TRUE(QCoro::waitFor(service->removeWorktree(repository, listed.at(2), true)));
    EXPECT_TRUE(branches(repository).contains(u"spaced"_s));
}

TEST_F(GitWorktreeTest, RefusesWhatItCannotCreate)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    const auto error = [](GitError e) { return std::unexpected(GitServiceError{e}); };

    EXPECT_EQ(QCoro::waitFor(service->createWorktree(repositories.root(), u"x"_s, u"main"_s)),
              error(GitError::notAGitRepository()));
    QDir().mkpath(repositories.path(u"repo.worktrees/taken"_s));
    EXPECT_EQ(QCoro::waitFor(service->createWorktree(repository, u"taken"_s, u"main"_s)),
              error(GitError::worktreeCreationFailed(u"Worktree path already exists."_s)));
    EXPECT_EQ(QCoro::waitFor(service->createWorktree(repository, u"main"_s, u"main"_s)),
              error(GitError::branchAlreadyExists(u"main"_s)));
    EXPECT_EQ(QCoro::waitFor(service->createWorktree(repository, u"new"_s, u"nowhere"_s)),
              error(GitError::baseBranchNotFound(u"nowhere"_s)));

    // Names git would read as options, and feature names that leave the base folder.
    const QString base = repositories.path(u"base"_s);
    for (const QString &name : {u"--detach"_s, u"../escape"_s, u"/absolute"_s, u"a//b"_s, u"a/./b"_s}) {
        EXPECT_EQ(QCoro::waitFor(service->createWorktree(repository, name, u"main"_s, base, false)),
                  error(GitError::invalidBranchName(name)))
            << name.toStdString();
    }
    EXPECT_EQ(QCoro::waitFor(service->createWorktree(repository, u"ok"_s, u"--output=x"_s)),
              error(GitError::invalidBranchName(u"--output=x"_s)));
    EXPECT_FALSE(QFileInfo::exists(base));
    EXPECT_FALSE(QFileInfo::exists(repositories.path(u"escape"_s)));
    EXPECT_EQ(branches(repository), QStringList{u"main"_s});
}

TEST_F(GitWorktreeTest, AttachesExistingOrUniqueRemoteBranches)
{
    const QString source = repositories.makeRepository(u"source"_s);
    repositories.git(source, {u"checkout"_s, u"-q"_s, u"-b"_s, u"remote-only"_s});
    repositories.write(source + u"/remote.txt"_s, "r\n");
    repositories.commitAll(source, u"Remote work"_s);
    repositories.git(source, {u"checkout"_s, u"-q"_s, u"main"_s});
    repositories.git(source, {u"branch"_s, u"twice"_s});
    repositories.git(repositories.root(), {u"clone"_s, u"-q"_s, source, u"repo"_s});
    const QString repository = repositories.path(u"repo"_s);
    repositories.git(repository, {u"remote"_s, u"add"_s, u"upstream"_s, source});
    repositories.git(repository, {u"fetch"_s, u"-q"_s, u"upstream"_s});
    repositories.git(repository, {u"update-ref"_s, u"-d"_s, u"refs/remotes/upstream/remote-only"_s});
    repositories.git(repository, {u"branch"_s, u"local"_s});
    const QString base = repositories.path(u"wt"_s);
    const auto tip = [&](const QString &rev) { return repositories.git(repository, {u"rev-parse"_s, rev}); };

    ASSERT_TRUE(QCoro::waitFor(service->createWorktree(repository, u"local"_s, u"main"_s, base, true)));
    ASSERT_TRUE(QCoro::waitFor(service->createWorktree(repository, u"remote-only"_s, u"main"_s, base, true)));
    EXPECT_EQ(tip(u"remote-only"_s), tip(u"origin/remote-only"_s));
    EXPECT_NE(tip(u"remote-only"_s), tip(u"main"_s));
    // On two remotes: started from the base branch instead, with no upstream.
    ASSERT_TRUE(QCoro::waitFor(service->createWorktree(repository, u"twice"_s, u"main"_s, base, true)));
    EXPECT_EQ(tip(u"twice"_s), tip(u"main"_s));
    EXPECT_NE(repositories.gitStatus(repository, {u"rev-parse"_s, u"-q"_s, u"--verify"_s, u"twice@{upstream}"_s}), 0);
}

TEST_F(GitWorktreeTest, RemovalCleansUpBrokenWorktrees)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    const QString base = repositories.path(u"wt"_s);
    const QString handDeleted = QCoro::waitFor(service->createWorktree(repository, u"gone"_s, u"main"_s, base, false)).value().text;
    const QString broken = QCoro::waitFor(service->createWorktree(repository, u"broken"_s, u"main"_s, base, false)).value().text;
    QDir(handDeleted).removeRecursively();
    // Lost its ".git" entry but still has files, and is locked.
    QFile::remove(broken + u"/.git"_s);
    repositories.git(repository, {u"worktree"_s, u"lock"_s, broken});

    ASSERT_TRUE(QCoro::waitFor(service->removeWorktree(repository, Worktree{handDeleted, u"gone"_s, false}, true)));
    EXPECT_FALSE(branches(repository).contains(u"gone"_s));

    ASSERT_TRUE(QCoro::waitFor(service->removeWorktree(repository, Worktree{broken, u"broken"_s, false}, false)));
    EXPECT_FALSE(QFileInfo::exists(broken));
    EXPECT_EQ(worktrees(repository).size(), 1);
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    const auto main = QCoro::waitFor(service->removeWorktree(repository, Worktree{repository, u"main"_s, true}, false));
    ASSERT_FALSE(main);
    ASSERT_NE(main.error().gitError(), nullptr);
    EXPECT_EQ(main.error().gitError()->kind, GitError::Kind::worktreeRemovalFailed);
    EXPECT_TRUE(QFileInfo::exists(repository + u"/README.md"_s));
}

TEST(GitWorktreeParsingTest, PorcelainListAndErrors)
{
    const QList<Worktree> parsed = GitService::parseWorktreeList(
        u"worktree /r/main repo\nHEAD abc\nbranch refs/heads/main\n\n"
        u"worktree /r/wt\nHEAD def\ndetached\nlocked reason\n\n"
        u"worktree /r/team\nbranch refs/heads/team/refs/heads/x\n"_s);
    EXPECT_EQ(parsed, (QList<Worktree>{{u"/r/main repo"_s, u"main"_s, true},
                                       {u"/r/wt"_s, u"detached"_s, false},
                                       {u"/r/team"_s, u"team/x"_s, false}}));
    EXPECT_EQ(GitService::parseWorktreeError(u"fatal: 'a b' is not a valid branch name"_s, u"a b"_s, u"main"_s),
              GitError::invalidBranchName(u"a b"_s));
    EXPECT_EQ(GitService::parseWorktreeError(u"fatal: invalid reference: Dev"_s, u"x"_s, u"dev"_s),
              GitError::baseBranchNotFound(u"dev"_s));
    EXPECT_EQ(GitService::parseWorktreeError(u"fatal: invalid reference: other"_s, u"x"_s, u"dev"_s), std::nullopt);
}

} // namespace
