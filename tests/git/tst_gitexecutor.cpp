#include "gitfixture.h"

#include "git/processcommandexecutor.h"
#include "git/processgitcommandexecutor.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class GitExecutorTest : public ::testing::Test
{
protected:
    ProcessGitCommandExecutor executor() { return {ProcessGitCommandExecutor::defaultExecutable(), std::nullopt, toolPath}; }

    GitRunResult run(const QStringList &arguments, const QString &directory)
    {
        return QCoro::waitFor(executor().run(arguments, directory));
    }

    // The child's environment as `env` prints it, through a shell alias.
    QProcessEnvironment childEnvironment(GitCommandExecuting &executor, const QString &directory,
                                         std::optional<GitEnvironmentOverrides> overrides = {})
    {
        const QStringList arguments{u"-c"_s, u"alias.env=!env -0"_s, u"env"_s};
        auto *withEnvironment = dynamic_cast<GitEnvironmentCommandExecuting *>(&executor);
        const GitRunResult result = QCoro::waitFor(
            overrides ? withEnvironment->run(arguments, directory, *overrides)
                      : executor.run(arguments, directory));
        EXPECT_TRUE(result && result->exitCode == 0);
        QProcessEnvironment environment;
        for (const QByteArray &entry : result->stdoutData.split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0)
                environment.insert(QString::fromUtf8(entry.first(equals)), QString::fromUtf8(entry.sliced(equals + 1)));
        }
        return environment;
    }

    // A blob of `size` bytes in `repository`, returned as its object name.
    QString blobOfSize(const QString &repository, qsizetype size, char fill = 'x')
    {
        fixture.write(repository + u"/blob"_s, QByteArray(size, fill));
        return fixture.git(repository, {u"hash-object"_s, u"-w"_s, u"blob"_s}).trimmed();
    }

    PassThroughToolPath toolPath;
    GitFixture fixture;
};

TEST_F(GitExecutorTest, ReportsUntrimmedOutputAndFailuresWithoutError)
{
    const QString repository = fixture.makeRepository(u"repo"_s);
    const GitRunResult head = run({u"symbolic-ref"_s, u"--short"_s, u"HEAD"_s}, repository);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->exitCode, 0);
    EXPECT_EQ(head->stdout, u"main\n"_s);
    EXPECT_EQ(head->stdoutData, QByteArray("main\n"));
    EXPECT_EQ(head->stderr, QString());

    const GitRunResult outside = run({u"symbolic-ref"_s, u"--short"_s, u"HEAD"_s}, fixture.root());
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->exitCode, 0);
    EXPECT_TRUE(outside->stderr.contains(u"not a git repository"_s)) << outside->stderr.toStdString();
}

TEST_F(GitExecutorTest, MissingWorkingDirectoryIsALaunchError)
{
    const GitRunResult result = run({u"status"_s}, fixture.path(u"missing"_s));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, GitCommandError::Kind::launchFailed);
    EXPECT_FALSE(result.error().description().isEmpty());
}

TEST_F(GitExecutorTest, ChildEnvironmentIsNonInteractiveAndForgetsAnInheritedRepository)
{
    const QString repository = fixture.makeRepository(u"repo"_s);
    qputenv("GIT_DIR", fixture.path(u"elsewhere/.git"_s).toUtf8());
    qputenv("GIT_INDEX_FILE", "/nonexistent/index");
    ProcessGitCommandExecutor git = executor();
    qunsetenv("GIT_DIR");
    qunsetenv("GIT_INDEX_FILE");

    const QProcessEnvironment environment = childEnvironment(git, repository);
    EXPECT_EQ(environment.value(u"GIT_TERMINAL_PROMPT"_s), u"0"_s);
    EXPECT_EQ(environment.value(u"GIT_ASKPASS"_s), u"/usr/bin/false"_s);
    EXPECT_EQ(environment.value(u"SSH_ASKPASS"_s), u"/usr/bin/false"_s);
    EXPECT_EQ(environment.value(u"GIT_OPTIONAL_LOCKS"_s), u"0"_s);
    EXPECT_EQ(environment.value(u"GIT_INDEX_FILE"_s), QString());
    EXPECT_EQ(environment.value(u"HOME"_s), qEnvironmentVariable("HOME"));
    // The inherited GIT_DIR would have sent this run to another repository.
    const GitRunResult head = QCoro::waitFor(git.run({u"rev-parse"_s, u"--show-toplevel"_s}, repository));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->stdout.trimmed(), repository);

    const QProcessEnvironment withoutGit = childEnvironment(
        git, repository,
        GitEnvironmentOverrides().removingVariables({u"GIT_"_s}).setting(u"GIT_OPTIONAL_LOCKS"_s, u"0"_s));
    EXPECT_FALSE(withoutGit.contains(u"GIT_TERMINAL_PROMPT"_s));
    EXPECT_FALSE(withoutGit.contains(u"GIT_ASKPASS"_s));
    EXPECT_EQ(withoutGit.value(u"SSH_ASKPASS"_s), u"/usr/bin/false"_s);
}

// Puts a marker folder in front of PATH, as the real resolver puts the login shell's.
class MarkingToolPath final : public UserToolPathResolving
{
public:
    QProcessEnvironment environment(const QProcessEnvironment &augmenting) override
    {
        QProcessEnvironment result = augmenting;
        result.insert(u"PATH"_s, u"/marker/bin:"_s + augmenting.value(u"PATH"_s));
        return result;
    }
};

TEST_F(GitExecutorTest, ExplicitEnvironmentIsUsedAsGivenWithTheResolvedPath)
{
    const QString repository = fixture.makeRepository(u"repo"_s);
    MarkingToolPath marking;
    QProcessEnvironment given;
    given.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    given.insert(u"KESTRUNE_MARK"_s, u"given"_s);
    ProcessGitCommandExecutor git(ProcessGitCommandExecutor::defaultExecutable(), given, marking);

    const QProcessEnvironment environment = childEnvironment(git, repository);
    EXPECT_EQ(environment.value(u"KESTRUNE_MARK"_s), u"given"_s);
    EXPECT_FALSE(environment.contains(u"GIT_TERMINAL_PROMPT"_s));
    EXPECT_TRUE(environment.value(u"PATH"_s).contains(u"/marker/bin:/usr/bin:/bin"_s));
}

TEST_F(GitExecutorTest, BoundedRunsPassTheBoundAndFailPastIt)
{
    const QString repository = fixture.makeRepository(u"repo"_s);
    const QString blob = blobOfSize(repository, 100'000);
    ProcessGitCommandExecutor git = executor();
    const auto bounded = [&](const QStringList &arguments, qint64 bound) {
        return QCoro::waitFor(git.runBounded(arguments, repository, {}, {}, bound));
    };
    const QStringList show{u"cat-file"_s, u"-p"_s, blob};

    const GitRunResult exact = bounded(show, 100'000);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->stdoutData.size(), 100'000);
    EXPECT_EQ(bounded(show, 99'999), std::unexpected(GitCommandError::limitExceeded()));
    EXPECT_TRUE(bounded({u"update-index"_s, u"--refresh"_s}, 0));
    EXPECT_EQ(bounded({u"rev-parse"_s, u"--verify"_s, u"nothing-here"_s}, 0),
              std::unexpected(GitCommandError::limitExceeded()));
    // A negative bound fails before anything starts, even in a folder that does not exist.
    EXPECT_EQ(QCoro::waitFor(git.runBounded(show, fixture.path(u"missing"_s), {}, {}, -1)),
              std::unexpected(GitCommandError::limitExceeded()));
}

TEST_F(GitExecutorTest, StoppingTheTokenStopsTheChild)
{
    const QString repository = fixture.makeRepository(u"repo"_s);
    ProcessGitCommandExecutor git = executor();
    const QStringList wait{u"-c"_s, u"alias.wait=!sleep 600"_s, u"wait"_s};

    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(QCoro::waitFor(git.run(wait, repository, before.get_token())),
              std::unexpected(GitCommandError::cancelled()));

    std::stop_source during;
    QTimer::singleShot(200, [&] { during.request_stop(); });
    EXPECT_EQ(QCoro::waitFor(git.run(wait, repository, during.get_token())),
              std::unexpected(GitCommandError::cancelled()));
}

TEST_F(GitExecutorTest, DeliversLargeInputAndSurvivesAChildThatIgnoresIt)
{
    const QString repository = fixture.makeRepository(u"repo"_s);
    ProcessGitCommandExecutor git = executor();
    QByteArray input(6 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < input.size(); ++i)
        input[i] = char('a' + i % 26);
    const QByteArray header = "blob " + QByteArray::number(input.size()) + '\0';
    const QByteArray expected = QCryptographicHash::hash(QByteArray(header + input), QCryptographicHash::Sha1).toHex();

    const GitRunResult hashed = QCoro::waitFor(
        git.run({u"hash-object"_s, u"--stdin"_s}, repository, {}, input));
    ASSERT_TRUE(hashed);
    EXPECT_EQ(hashed->stdoutData.trimmed(), expected);

    const GitRunResult ignored = QCoro::waitFor(
        git.run({u"rev-parse"_s, u"HEAD"_s}, repository, {}, input));
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->exitCode, 0);
}

TEST_F(GitExecutorTest, InvalidUtf8KeepsItsBytes)
{
    const QString repository = fixture.makeRepository(u"repo"_s);
    fixture.write(repository + u"/raw"_s, QByteArray("a\xff" "b"));
    const QString blob = fixture.git(repository, {u"hash-object"_s, u"-w"_s, u"raw"_s}).trimmed();
    const GitRunResult result = run({u"cat-file"_s, u"-p"_s, blob}, repository);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdoutData, QByteArray("a\xff" "b"));
    EXPECT_EQ(result->stdout, u"a\uFFFDb"_s);
}

// A blocking runner that records what it was given and, when asked, waits to be released.
class RecordingRunner final : public git::InputEnvironmentCommandExecuting
{
public:
    using InputEnvironmentCommandExecuting::run;
    git::CommandResult run(const QString &executable, const QStringList &, const std::optional<QString> &) override
    {
        return finish(executable);
    }
    git::CommandResult run(const QString &executable, const QStringList &, const std::optional<QString> &,
                           const QProcessEnvironment &) override
    {
        return finish(executable);
    }
    git::CommandResult run(const QString &executable, const QStringList &, const std::optional<QString> &,
                           const QProcessEnvironment &environment, const QByteArray &) override
    {
        {
            std::lock_guard guard(lock);
            seenEnvironment = environment;
        }
        return finish(executable);
    }

    void release()
    {
        std::lock_guard guard(lock);
        blocked = false;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool blocked = false;
    bool finished = false;
    QString seenExecutable;
    QProcessEnvironment seenEnvironment;

private:
    git::CommandResult finish(const QString &executable)
    {
        std::unique_lock guard(lock);
        seenExecutable = executable;
        changed.wait(guard, [this] { return !blocked; });
        finished = true;
        changed.notify_all();
        return {0, "out", "err"};
    }
};

TEST_F(GitExecutorTest, InjectedBackendAlwaysRunsGitAndResumesAtOnceWhenStopped)
{
    auto runner = std::make_shared<RecordingRunner>();
    ProcessGitCommandExecutor git(runner, toolPath);
    const GitRunResult result = QCoro::waitFor(git.run({u"status"_s}, fixture.root()));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->stdout, u"out"_s);
    EXPECT_EQ(result->stderr, u"err"_s);
    EXPECT_EQ(runner->seenExecutable, u"/usr/bin/git"_s);
    EXPECT_EQ(runner->seenEnvironment.value(u"GIT_TERMINAL_PROMPT"_s), u"0"_s);
    EXPECT_EQ(QCoro::waitFor(git.runBounded({u"status"_s}, fixture.root(), {}, {}, 2)),
              std::unexpected(GitCommandError::limitExceeded()));

    runner->blocked = true;
    runner->finished = false;
    std::stop_source stop;
    QTimer::singleShot(100, [&] { stop.request_stop(); });
    EXPECT_EQ(QCoro::waitFor(git.run({u"status"_s}, fixture.root(), stop.get_token())),
              std::unexpected(GitCommandError::cancelled()));
    {
        std::lock_guard guard(runner->lock);
        EXPECT_FALSE(runner->finished);
    }
    runner->release();
    std::unique_lock guard(runner->lock);
    runner->changed.wait(guard, [&] { return runner->finished; });
}

TEST(GitBlockingRunnerTest, RunsToTheEndAndReportsLaunchFailures)
{
    git::ProcessCommandExecutor runner;
    EXPECT_EQ(runner.run(u"/bin/true"_s, {}, std::nullopt), (git::CommandResult{0, {}, {}}));

    const git::CommandResult missing = runner.run(u"/nonexistent/tool"_s, {}, std::nullopt);
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_TRUE(missing.stdout.isEmpty());
    EXPECT_FALSE(missing.stderr.isEmpty());

    // Both streams well past a pipe's capacity, written before either is read to its end.
    const git::CommandResult both = runner.run(
        u"/bin/sh"_s, {u"-c"_s, u"head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; exit 3"_s},
        std::nullopt);
    EXPECT_EQ(both.exitCode, 3);
    EXPECT_EQ(both.stdout.size(), 300000);
    EXPECT_EQ(both.stderr.size(), 200000);

    // Input the child never reads ends quietly once the child has gone.
    const git::CommandResult ignored = runner.run(u"/bin/true"_s, {}, std::nullopt,
                                                  QProcessEnvironment::systemEnvironment(),
                                                  QByteArray(1024 * 1024, 'x'));
    EXPECT_EQ(ignored.exitCode, 0);
}

} // namespace
