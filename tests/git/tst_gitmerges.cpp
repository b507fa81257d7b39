#include "gitfixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class GitMergeTest : public ::testing::Test, protected ServiceFixture
{
protected:
    // "main" and "feature" both change line 1 of README.md; "clean" adds a file.
    QString conflictFixture()
    {
        const QString repository = repositories.makeRepository(u"repo"_s);
        repositories.git(repository, {u"branch"_s, u"feature"_s});
        repositories.git(repository, {u"branch"_s, u"clean"_s});
        repositories.write(repository + u"/README.md"_s, "main side\n");
        repositories.commitAll(repository, u"Main change"_s);
        repositories.git(repository, {u"checkout"_s, u"-q"_s, u"feature"_s});
        repositories.write(repository + u"/README.md"_s, "feature side\n");
        repositories.commitAll(repository, u"Feature change"_s);
        repositories.git(repository, {u"checkout"_s, u"-q"_s, u"clean"_s});
        repositories.write(repository + u"/added.txt"_s, "1\n2\n");
        repositories.write(repository + u"/blob.bin"_s, QByteArray("\0\1\2", 3));
        repositories.commitAll(repository, u"Clean change"_s);
        repositories.git(repository, {u"checkout"_s, u"-q"_s, u"main"_s});
        return repository;
    }

    bool merging(const QString &repository)
    {
        return repositories.gitStatus(repository, {u"rev-parse"_s, u"-q"_s, u"--verify"_s, u"MERGE_HEAD"_s}) == 0;
    }
};

TEST_F(GitMergeTest, MergedConflictedAndRefusedMerges)
{
    const QString repository = conflictFixture();
    EXPECT_EQ(QCoro::waitFor(service->branchDiffstat(u"clean"_s, u"main"_s, repository)), (BranchDiffstat{2, 2, 0}));
    EXPECT_TRUE(QCoro::waitFor(service->hasUnmergedCommits(u"clean"_s, u"main"_s, repository)));
    EXPECT_TRUE(QCoro::waitFor(service->hasUnmergedCommits(u"clean"_s, u"unknown"_s, repository)));

    const BranchMergeResult conflicted = QCoro::waitFor(service->mergeBranch(u"feature"_s, u"main"_s, repository));
    EXPECT_EQ(conflicted, BranchMergeResult::conflicted({u"README.md"_s}));
    EXPECT_TRUE(conflicted.isConflict());
    EXPECT_FALSE(merging(repository));

    EXPECT_EQ(QCoro::waitFor(service->mergeBranch(u"clean"_s, u"feature"_s, repository)),
              BranchMergeResult::conflicted({}));
    EXPECT_EQ(QCoro::waitFor(service->mergeBranch(u"no-such-branch"_s, u"main"_s, repository)),
              BranchMergeResult::conflicted({}));
    EXPECT_EQ(QCoro::waitFor(service->mergeBranch(u"--help"_s, u"main"_s, repository)).kind,
              BranchMergeResult::Kind::failed);

    EXPECT_EQ(QCoro::waitFor(service->mergeBranch(u"clean"_s, u"main"_s, repository)),
              BranchMergeResult::merged({2, 2, 0}));
    EXPECT_FALSE(QCoro::waitFor(service->hasUnmergedCommits(u"clean"_s, u"main"_s, repository)));
    EXPECT_EQ(QCoro::waitFor(service->branchDiffstat(u"main"_s, u"main"_s, repository)), BranchDiffstat::empty());
}

TEST_F(GitMergeTest, MissingIdentityComesFirst)
{
    const QString repository = conflictFixture();
    repositories.git(repository, {u"config"_s, u"--unset"_s, u"user.name"_s});
    repositories.git(repository, {u"config"_s, u"--unset"_s, u"user.email"_s});
    EXPECT_EQ(QCoro::waitFor(service->mergeBranch(u"clean"_s, u"other"_s, repository)),
              BranchMergeResult::identityRequired());
}

TEST_F(GitMergeTest, CommitsAreRefusedWhileAMergeIsUnfinished)
{
    const QString repository = conflictFixture();
    ASSERT_NE(repositories.gitStatus(repository, {u"merge"_s, u"feature"_s}), 0);
    const auto refused = QCoro::waitFor(service->stageAndCommit(u"T"_s, {}, repository));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().gitError()->kind, GitError::Kind::commitFailed);
    // Nothing was staged: the conflict markers are not recorded.
    EXPECT_NE(repositories.git(repository, {u"ls-files"_s, u"--unmerged"_s}), QString());
}

TEST_F(GitMergeTest, FastForwardOnlyOnTheCheckedOutBranch)
{
    const QString repository = conflictFixture();
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"-b"_s, u"behind"_s, u"main~1"_s});
    EXPECT_FALSE(QCoro::waitFor(service->fastForwardBranch(u"main"_s, u"clean"_s, repository)));
    EXPECT_TRUE(QCoro::waitFor(service->fastForwardBranch(u"behind"_s, u"main"_s, repository)));
    EXPECT_FALSE(QCoro::waitFor(service->fastForwardBranch(u"behind"_s, u"clean"_s, repository)));
}

TEST_F(GitMergeTest, VerificationOfCleanUnpushedAndMergedStates)
{
    const QString repository = conflictFixture();
    EXPECT_EQ(QCoro::waitFor(service->verifyWorkingTreeIsClean(repository)), true);
    repositories.write(repository + u"/untracked.txt"_s, "u\n");
    EXPECT_EQ(QCoro::waitFor(service->verifyWorkingTreeIsClean(repository)), false);
    EXPECT_FALSE(QCoro::waitFor(service->verifyWorkingTreeIsClean(repositories.root())));

    // Without an upstream there is always something to push.
    EXPECT_EQ(QCoro::waitFor(service->verifyHasUnpushedCommits(repository)), true);
    EXPECT_EQ(QCoro::waitFor(service->upstreamCommitSHA(repository)), std::nullopt);
    repositories.git(repository, {u"branch"_s, u"--set-upstream-to=feature"_s});
    EXPECT_EQ(QCoro::waitFor(service->verifyHasUnpushedCommits(repository)), true);
    EXPECT_TRUE(QCoro::waitFor(service->upstreamCommitSHA(repository)).has_value());

    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"clean"_s});
    EXPECT_TRUE(QCoro::waitFor(service->branchHasChanges(u"main"_s, repository)));
    EXPECT_EQ(QCoro::waitFor(service->verifyIsMergedIntoBaseBranch(u"main"_s, repository)), false);
    EXPECT_FALSE(QCoro::waitFor(service->branchHasChanges(u"  "_s, repository)));
    EXPECT_EQ(QCoro::waitFor(service->verifyIsMergedIntoBaseBranch(u" "_s, repository)), false);
    EXPECT_EQ(QCoro::waitFor(service->verifyIsMergedIntoBaseBranch(u"nowhere"_s, repository)), false);

    // Work that reached the base by another route (same tree) counts as merged.
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"main"_s});
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"clean"_s, u"--"_s, u"."_s});
    repositories.commitAll(repository, u"Same content"_s);
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"-b"_s, u"squashed"_s});
    repositories.git(repository, {u"reset"_s, u"-q"_s, u"--soft"_s, u"main~1"_s});
    repositories.commitAll(repository, u"Squashed"_s);
    EXPECT_FALSE(QCoro::waitFor(service->branchHasChanges(u"main"_s, repository)));
    EXPECT_EQ(QCoro::waitFor(service->verifyIsMergedIntoBaseBranch(u"main"_s, repository)), true);
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"main"_s});
    EXPECT_EQ(QCoro::waitFor(service->verifyIsMergedIntoBaseBranch(u"main"_s, repository)), true);
}

} // namespace
