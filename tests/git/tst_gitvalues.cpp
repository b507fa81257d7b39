#include "git/gitaheadbehind.h"
#include "git/gitchangesummary.h"
#include "git/gitcommandresult.h"
#include "git/gitcommands.h"
#include "git/gitcommitidentity.h"
#include "git/gitenvironmentoverrides.h"
#include "git/giterror.h"
#include "git/gitopenpullrequest.h"
#include "git/gitrefname.h"
#include "git/gitremoterecoverytarget.h"
#include "git/gitservice.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(GitErrorTest, MessagesReadAsTheInterfaceShowsThem)
{
    const std::vector<std::pair<GitError, QString>> cases{
        {GitError::worktreeCreationFailed(u"boom"_s), u"Failed to create worktree: boom"_s},
        {GitError::invalidBranchName(u"a b"_s), u"Branch name 'a b' is invalid. Use a valid branch name and try again."_s},
        {GitError::baseBranchNotFound(u"dev"_s), u"Base branch 'dev' was not found. Check your repository branches and try again."_s},
        {GitError::branchAlreadyExists(u"x"_s), u"Branch 'x' already exists"_s},
        {GitError::worktreeRemovalFailed(u"d"_s), u"Failed to remove worktree: d"_s},
        {GitError::branchDeletionFailed(u"x"_s, u"d"_s), u"Failed to delete branch 'x': d"_s},
        {GitError::stagingFailed(u"d"_s), u"Failed to stage changes: d"_s},
        {GitError::commitFailed(u"d"_s), u"Failed to commit: d"_s},
        {GitError::pullFailed(QString()), QString()},
        {GitError::pushFailed(u"d"_s), u"d"_s},
        {GitError::fetchFailed(u"d"_s), u"d"_s},
        {GitError::initFailed(u"d"_s), u"Failed to initialize git repository: d"_s},
        {GitError::remoteAddFailed(u"d"_s), u"Failed to add remote: d"_s},
        {GitError::cloneFailed(128, QString()), u"Clone failed (exit code 128)."_s},
        {GitError::cloneFailed(128, u"d"_s), u"d"_s},
        {GitError::cloneDestinationExists(u"/p"_s), u"Clone destination already exists: /p"_s},
        {GitError::cloneCleanupFailed(u"/p"_s), u"Clone failed and Kestrune could not remove the destination it created: /p"_s},
        {GitError::pullRequestFailed(QString()), u"Failed to create pull request."_s},
        {GitError::statusCheckFailed(QString()), u"Could not verify the working tree's status."_s},
        {GitError::statusCheckFailed(u"d"_s), u"d"_s},
        {GitError::notAGitRepository(), u"Not a git repository"_s},
        {GitError::commitIdentityMissing(), u"Set your commit name and email in Settings › Workflows › Git before committing."_s},
        {GitError::noRemoteConfigured(), u"This repository has no remote configured, so there is nowhere to push. Add a remote from the command line (for example, git remote add origin <url>) and try again."_s},
        {GitError::nothingToPush(), u"There are no commits to push yet. Make a commit first, then push again."_s},
        {GitError::cloneCancelled(), u"Clone cancelled."_s},
    };
    for (const auto &[error, message] : cases)
        EXPECT_EQ(error.message(), message);
    EXPECT_NE(GitError::branchDeletionFailed(u"x"_s, u"a"_s), GitError::branchDeletionFailed(u"x"_s, u"b"_s));
    EXPECT_EQ(GitError::branchDeletionFailed(u"x"_s, u"a"_s), GitError::branchDeletionFailed(u"x"_s, u"a"_s));
}

TEST(GitFileChangeTest, PathsOfCombinedTexts)
{
    const std::vector<std::tuple<QString, QString, QString>> cases{
        {u"src/{a => b}/file.txt"_s, u"src/a/file.txt"_s, u"src/b/file.txt"_s},
        {u"dir/{ => sub}/f"_s, u"dir/f"_s, u"dir/sub/f"_s},
        {u"x/{old => }/y"_s, u"x/old/y"_s, u"x/y"_s},
        {u"a.txt -> b.txt"_s, u"a.txt"_s, u"b.txt"_s},
        {u"a => b"_s, u"a"_s, u"b"_s},
        {u"a -> b => c"_s, u"a -> b"_s, u"c"_s},
        {u"plain.txt"_s, u"plain.txt"_s, u"plain.txt"_s},
    };
    for (const auto &[combined, oldPath, newPath] : cases)
        EXPECT_EQ(GitFileChangePaths::fromCombined(combined), (GitFileChangePaths{oldPath, newPath})) << combined.toStdString();

    // Only renames and copies are split; separate paths win over the text.
    EXPECT_EQ((GitFileChange{u"a -> b"_s, 1, 0, GitFileChange::Status::untracked}).paths().newPath, u"a -> b"_s);
    GitFileChange renamed{u"x -> y"_s, 0, 0, GitFileChange::Status::renamed};
    EXPECT_EQ(renamed.paths(), (GitFileChangePaths{u"x"_s, u"y"_s}));
    renamed.renamePaths = GitFileChangePaths{u"a -> b"_s, u"y"_s};
    EXPECT_EQ(renamed.paths().oldPath, u"a -> b"_s);

    EXPECT_EQ(fromRawValue<GitFileChange::Status>(u"?"), GitFileChange::Status::untracked);
    EXPECT_EQ(fromRawValue<GitFileChange::Status>(u""), GitFileChange::Status::unknown);
    EXPECT_EQ(fromRawValue<GitFileChange::Status>(u"??"), std::nullopt);
    EXPECT_EQ((GitFileChange{u"dir/name.txt"_s}).fileName(), u"name.txt"_s);
}

TEST(GitChangeSummaryTest, BinaryFilesNeitherCountNorReview)
{
    const GitFileChange binary{u"b.png"_s, -1, -1, GitFileChange::Status::added};
    const GitFileChange halfKnown{u"c"_s, -1, 0, GitFileChange::Status::modified};
    EXPECT_TRUE(binary.isBinary());
    EXPECT_FALSE(halfKnown.isBinary());

    const GitChangeSummary onlyBinary{{binary}};
    EXPECT_FALSE(onlyBinary.hasReviewableChanges());
    EXPECT_FALSE(onlyBinary.isEmpty());
    EXPECT_EQ(onlyBinary.totalAdditions(), 0);
    EXPECT_EQ(onlyBinary.totalDeletions(), 0);

    const GitChangeSummary mixed{{binary, GitFileChange{u"t"_s, 3, 2, GitFileChange::Status::modified}}};
    EXPECT_TRUE(mixed.hasReviewableChanges());
    EXPECT_EQ(mixed.totalAdditions(), 3);
    EXPECT_EQ(mixed.totalDeletions(), 2);
    EXPECT_FALSE(GitChangeSummary::empty().hasReviewableChanges());
}

TEST(GitHistoryValuesTest, EffectiveAheadShortHashAndPullRequestState)
{
    const QList<GitLocalCommit> commits{{.hash = u"a"_s, .isPushed = false},
                                        {.hash = u"b"_s, .isPushed = true},
                                        {.hash = u"c"_s, .isPushed = false}};
    EXPECT_EQ(GitAheadBehind::zero().effectiveAhead(commits), 2);
    EXPECT_EQ((GitAheadBehind{5, 0, true}).effectiveAhead(commits), 5);
    EXPECT_EQ((GitLocalCommit{.hash = u"abcd"_s}).shortHash(), u"abcd"_s);
    EXPECT_EQ((GitLocalCommit{.hash = u"0123456789"_s}).shortHash(), u"0123456"_s);

    EXPECT_EQ(GitOpenPullRequest::make(1, {}, {}, true).displayState, GitPullRequestDisplayState::draft);
    EXPECT_EQ(GitOpenPullRequest::make(1, {}, {}, false).displayState, GitPullRequestDisplayState::open);
    EXPECT_EQ(GitOpenPullRequest::make(1, {}, {}, true, GitPullRequestDisplayState::merged).displayState,
              GitPullRequestDisplayState::merged);
}

TEST(GitEnvironmentOverridesTest, RemovesThenFallsBackThenSets)
{
    QProcessEnvironment environment;
    environment.insert(u"GIT_INDEX_FILE"_s, u"i"_s);
    environment.insert(u"GIT_TERMINAL_PROMPT"_s, u"1"_s);
    environment.insert(u"GIT_OPTIONAL_LOCKS"_s, u"1"_s);
    environment.insert(u"git_lower"_s, u"kept"_s);
    environment.insert(u"HOME"_s, u"/home/u"_s);
    EXPECT_EQ(GitEnvironmentOverrides::none().applied(environment), environment);

    const QProcessEnvironment stripped = GitEnvironmentOverrides()
        .removingVariables({u"GIT_"_s})
        .setting(u"GIT_OPTIONAL_LOCKS"_s, u"0"_s)
        .settingFallback(u"FALLBACK"_s, u"set"_s, {u"GIT_INDEX_FILE"_s})
        .applied(environment);
    QProcessEnvironment expected;
    expected.insert(u"GIT_OPTIONAL_LOCKS"_s, u"0"_s);
    expected.insert(u"git_lower"_s, u"kept"_s);
    expected.insert(u"HOME"_s, u"/home/u"_s);
    expected.insert(u"FALLBACK"_s, u"set"_s); // its guard was removed first
    EXPECT_EQ(stripped, expected);

    const QProcessEnvironment twoFallbacks = GitEnvironmentOverrides()
        .settingFallback(u"K"_s, u"first"_s, {})
        .settingFallback(u"K"_s, u"second"_s, {u"K"_s})
        .settingFallback(u"L"_s, u"first"_s, {})
        .settingFallback(u"L"_s, u"second"_s, {})
        .applied({});
    EXPECT_EQ(twoFallbacks.value(u"K"_s), u"first"_s);
    EXPECT_EQ(twoFallbacks.value(u"L"_s), u"second"_s);

    const GitEnvironmentOverrides left = GitEnvironmentOverrides()
        .setting(u"A"_s, u"1"_s).setting(u"A"_s, u"2"_s)
        .settingFallback(u"F"_s, u"l"_s, {}).removingVariables({u"X"_s});
    const GitEnvironmentOverrides right = GitEnvironmentOverrides()
        .setting(u"A"_s, u"3"_s).settingFallback(u"F"_s, u"r"_s, {}).removingVariables({u"Y"_s});
    EXPECT_EQ(left.values.value(u"A"_s), u"2"_s);
    const GitEnvironmentOverrides merged = left.merging(right);
    EXPECT_EQ(merged.values.value(u"A"_s), u"3"_s);
    EXPECT_EQ(merged.fallbacks.first().value, u"l"_s);
    EXPECT_EQ(merged.removedPrefixes, (QStringList{u"X"_s, u"Y"_s}));
}

TEST(GitCommandResultTest, DiagnosticPrefersErrorThenOutputThenFallback)
{
    EXPECT_EQ(GitCommandResult::fromText(u"out"_s, u"  message\n"_s, 1).diagnosticMessage(u"f"_s), u"message"_s);
    EXPECT_EQ(GitCommandResult::fromText(u" out \n"_s, u" \n\t"_s, 1).diagnosticMessage(u"f"_s), u"out"_s);
    EXPECT_EQ(GitCommandResult::fromText(u" "_s, u"\n"_s, 1).diagnosticMessage(u" f "_s), u" f "_s);
    EXPECT_EQ(GitCommandResult::fromText(u"é"_s, {}, 0).stdoutData, QByteArray("\xc3\xa9"));
}

TEST(GitCommandsTest, ValuesGoWhereGitExpectsThem)
{
    GitRemoteRecoveryTarget target{.remoteName = u"origin"_s,
                                   .originalURL = u"git@github.com:a/b+c?.git"_s,
                                   .replacementURL = u"https://github.com/a/b.git"_s};
    const QStringList fetch = GitCommands::setRemoteURL(target, false);
    EXPECT_EQ(fetch.sliced(0, 5), (QStringList{u"remote"_s, u"set-url"_s, u"--end-of-options"_s,
                                               u"origin"_s, u"https://github.com/a/b.git"_s}));
    EXPECT_EQ(fetch.last(), u"^git@github\\.com:a/b\\+c\\?\\.git$"_s);
    // The pattern matches the original URL and nothing else.
    const QRegularExpression pattern(fetch.last());
    EXPECT_TRUE(pattern.match(target.originalURL).hasMatch());
    EXPECT_FALSE(pattern.match(u"git@githubXcom:a/bbc?.git"_s).hasMatch());
    EXPECT_EQ(GitCommands::setRemoteURL(target, true).at(2), u"--push"_s);

    EXPECT_EQ(GitCommands::branchRemote(u"feature/login"_s),
              (QStringList{u"config"_s, u"--get"_s, u"branch.feature/login.remote"_s}));
    EXPECT_EQ(GitCommands::addWorktree(u"/w"_s, u"b"_s, u"main"_s),
              (QStringList{u"worktree"_s, u"add"_s, u"-b"_s, u"b"_s, u"--end-of-options"_s, u"/w"_s, u"main"_s}));
}

TEST(GitRefNameTest, RefusesNamesGitWouldReadAsOptionsOrReject)
{
    for (const QString &name : {u"main"_s, u"feature/login_v2"_s, u"origin/main"_s, u"v1.2"_s,
                                u"0123abcd"_s, u"agent/x-2"_s})
        EXPECT_TRUE(GitRefName::isSafe(name)) << name.toStdString();
    for (const QString &name : {QString(), u"-b"_s, u"--output=/tmp/x"_s, u"@"_s, u"/a"_s, u"a/"_s,
                                u"a//b"_s, u"a..b"_s, u"a."_s, u".a"_s, u"a/.b"_s, u"a.lock"_s,
                                u"a.lock/b"_s, u"a b"_s, u"a~1"_s, u"a^"_s, u"a:b"_s, u"a?"_s,
                                u"a*"_s, u"a[b"_s, u"a\\b"_s, u"a@{1}"_s, u"a\tb"_s})
        EXPECT_FALSE(GitRefName::isSafe(name)) << name.toStdString();
}

TEST(GitCommitIdentityTest, ValidationTrimsAndNamesTheFirstBadField)
{
    using E = GitCommitIdentityValidationError;
    EXPECT_EQ((GitCommitIdentity{u"  "_s, u"a@b"_s}).validated(), std::unexpected(E::invalidName));
    EXPECT_EQ((GitCommitIdentity{u"Ann"_s, u"a\n@b"_s}).validated(), std::unexpected(E::invalidEmail));
    EXPECT_EQ((GitCommitIdentity{QString(), QString()}).validated(), std::unexpected(E::invalidName));
    EXPECT_EQ((GitCommitIdentity{u"\nAnn\r\n"_s, u" a@b "_s}).validated(),
              (GitCommitIdentity{u"Ann"_s, u"a@b"_s}));
    EXPECT_FALSE((GitCommitIdentity{u"Ann"_s, QString(QChar(0))}).isComplete());
    EXPECT_EQ(description(E::invalidName), u"Enter a commit author name without line breaks."_s);
    EXPECT_EQ(description(E::invalidEmail), u"Enter a commit author email without line breaks."_s);
}

TEST(GitServiceTextTest, LinesSplitAtEveryLineBreak)
{
    EXPECT_EQ(GitService::lines(u" a \r\n\nb\rc\u2028 d\n  \n"_s), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    EXPECT_TRUE(GitService::lines(u" \n \t"_s).isEmpty());
    EXPECT_EQ(GitService::exitedWithCode(u"git fetch"_s, 128), u"git fetch exited with code 128"_s);
}

} // namespace
