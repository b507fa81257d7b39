#include "gitfixture.h"
#include "support/testsupport.h"

#include "git/gitchangediscarder.h"
#include "git/gitfilecommands.h"
#include "git/processcommandexecutor.h"
#include "git/processgitcommandexecutor.h"

#include <QCoroTask>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Status = GitFileChange::Status;
using Step = GitChangeDiscardFailure::Step;

// Answers every run with a fixed result and records the arguments.
class ScriptedExecutor final : public GitCommandExecuting
{
public:
    QCoro::Task<GitRunResult> run(QStringList arguments, QString, std::stop_token) override
    {
        runs.append(arguments);
        co_return GitCommandResult::fromText({}, {}, exitCode);
    }

    QList<QStringList> runs;
    qint32 exitCode = 0;
};

class GitChangeDiscarderTest : public ::testing::Test, protected ServiceFixture
{
protected:
    GitChangeDiscarderTest()
        : discarder(std::make_shared<ProcessGitCommandExecutor>(ProcessGitCommandExecutor::defaultExecutable(),
                                                                std::nullopt, toolPath))
    {
    }

    GitChangeDiscarder discarder;
};

TEST_F(GitChangeDiscarderTest, UndoesEachChangeByItsStatus)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.write(repository + u"/old.txt"_s, "old\n");
    repositories.commitAll(repository, u"Add old"_s);
    repositories.write(repository + u"/README.md"_s, "changed\n");
    repositories.git(repository, {u"mv"_s, u"old.txt"_s, u"new.txt"_s});
    repositories.write(repository + u"/added.txt"_s, "a\n");
    repositories.git(repository, {u"add"_s, u"added.txt"_s});
    repositories.write(repository + u"/a -> README.md"_s, "untracked with an arrow\n");

    const GitChangeSummary changes = QCoro::waitFor(service->diffSummary(repository)).value();
    ASSERT_EQ(changes.fileCount(), 4);
    const GitDiscardResult result = QCoro::waitFor(discarder.discard(changes.files, repository));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->discarded, changes.files);
    EXPECT_TRUE(result->failures.isEmpty());
    EXPECT_EQ(repositories.git(repository, {u"status"_s, u"--porcelain"_s}), QString());
    // The untracked "a -> README.md" went, and README.md itself is back, not deleted.
    EXPECT_EQ(readFile(repository + u"/README.md"_s), QByteArray("hello\n"));
    EXPECT_TRUE(QFileInfo::exists(repository + u"/old.txt"_s));
}

TEST_F(GitChangeDiscarderTest, FailuresAreReportedPerChange)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.write(repository + u"/one.txt"_s, "1\n");
    repositories.write(repository + u"/three.txt"_s, "3\n");
    const QList<GitFileChange> changes{{u"one.txt"_s, 1, 0, Status::untracked},
                                       {u"missing.txt"_s, 0, 0, Status::modified},
                                       {u"three.txt"_s, 1, 0, Status::untracked},
                                       {u"../outside.txt"_s, 1, 0, Status::untracked}};
    repositories.write(repositories.path(u"outside.txt"_s), "keep\n");
    const GitDiscardResult result = QCoro::waitFor(discarder.discard(changes, repository));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->discarded, (QList<GitFileChange>{changes.at(0), changes.at(2)}));
    ASSERT_EQ(result->failures.size(), 2);
    EXPECT_EQ(result->failures.at(0).path, u"missing.txt"_s);
    EXPECT_EQ(result->failures.at(0).step, Step::restoreOriginal);
    EXPECT_EQ(result->failures.at(0).exitCode, 1);
    EXPECT_TRUE(result->failures.at(0).detail.contains(u"missing.txt"_s));
    EXPECT_EQ(result->failures.at(1).step, Step::removeWorkingCopy);
    EXPECT_TRUE(QFileInfo::exists(repositories.path(u"outside.txt"_s)));
}

TEST(GitChangeDiscarderScriptTest, StepsAndSilentFailures)
{
    auto executor = std::make_shared<ScriptedExecutor>();
    GitChangeDiscarder discarder(executor);
    EXPECT_EQ(QCoro::waitFor(discarder.discard({}, u"/w"_s)), GitChangeDiscardReport{});
    EXPECT_TRUE(executor->runs.isEmpty());

    // A rename given as text only is split; one without a separator restores that path.
    const GitFileChange renamed{u"a.txt -> b.txt"_s, 0, 0, Status::renamed};
    const GitFileChange plainRename{u"c.txt"_s, 0, 0, Status::renamed};
    executor->exitCode = 1;
    const GitDiscardResult failed = QCoro::waitFor(discarder.discard({renamed, plainRename}, u"/w"_s));
    ASSERT_TRUE(failed);
    EXPECT_EQ(executor->runs, (QList<QStringList>{{u"checkout"_s, u"HEAD"_s, u"--"_s, u"a.txt"_s},
                                                  {u"checkout"_s, u"HEAD"_s, u"--"_s, u"c.txt"_s}}));
    EXPECT_EQ(failed->failures.first(),
              (GitChangeDiscardFailure{renamed, u"a.txt"_s, Step::restoreOriginal, u"Git exited with status 1."_s, 1}));

    // An added file already gone after the index removal counts as discarded.
    executor->runs.clear();
    executor->exitCode = 0;
    const GitFileChange added{u"gone.txt"_s, 1, 0, Status::added};
    const GitDiscardResult discarded = QCoro::waitFor(discarder.discard({added}, u"/nonexistent-worktree"_s));
    ASSERT_TRUE(discarded);
    EXPECT_EQ(discarded->discarded, QList<GitFileChange>{added});
    EXPECT_EQ(executor->runs, (QList<QStringList>{{u"rm"_s, u"--cached"_s, u"--force"_s, u"--"_s, u"gone.txt"_s}}));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(QCoro::waitFor(discarder.discard({added}, u"/w"_s, stop.get_token())),
              std::unexpected(GitCommandError::cancelled()));
    EXPECT_EQ(toRawValue(Step::unstageDestination), u"unstageDestination"_s);
}

TEST_F(GitChangeDiscarderTest, SingleFileCommands)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    GitFileCommands commands(std::make_shared<git::ProcessCommandExecutor>());
    EXPECT_EQ(commands.showFileAtHEAD(u"README.md"_s, repository), QByteArray("hello\n"));
    EXPECT_EQ(commands.showFileAtHEAD(u"missing"_s, repository), std::nullopt);

    repositories.write(repository + u"/README.md"_s, "changed\n");
    EXPECT_TRUE(commands.restorePathFromHEAD(u"README.md"_s, repository));
    EXPECT_EQ(readFile(repository + u"/README.md"_s), QByteArray("hello\n"));
    EXPECT_TRUE(commands.unstageCachedPath(u"README.md"_s, repository));
    EXPECT_FALSE(commands.unstageCachedPath(u"README.md"_s, repository));
}

} // namespace
