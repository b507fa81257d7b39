#include "core/childprocess.h"
#include "core/kestruneprocesstreeterminator.h"
#include "core/processrun.h"
#include "core/processtable.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// Output of a child, collected on its I/O thread and read after finished().
struct Collected
{
    std::mutex lock;
    QByteArray out;
    QByteArray err;

    ChildProcess::Handlers handlers()
    {
        return {.output = [this](ProcessStream stream, QByteArrayView bytes) {
            std::lock_guard guard(lock);
            (stream == ProcessStream::standardOutput ? out : err).append(bytes);
        }};
    }
};

ProcessLaunch shell(const QString &script, QStringList arguments = {})
{
    ProcessLaunch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments;
    return launch;
}

std::shared_ptr<ChildProcess> start(const ProcessLaunch &launch, ChildProcess::Handlers handlers = {})
{
    auto child = ChildProcess::start(launch, std::move(handlers));
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().description().toStdString());
    return child ? *child : nullptr;
}

// A shell whose foreground child the stop killed first may exit with 128 + the signal before
// its own signal arrives; either way the stop ended it.
bool endedBy(const ProcessExit &exit, int signalNumber)
{
    return exit == ProcessExit{ProcessExit::Reason::signalled, signalNumber}
           || exit == ProcessExit{ProcessExit::Reason::exited, 128 + signalNumber};
}

bool isGone(qint32 pid)
{
    const std::optional<ProcessInfo> info = ProcessTable::find(pid);
    return !info || info->isZombie();
}

} // namespace

TEST(ChildProcess, ReportsHowTheChildEnded)
{
    const std::vector<std::pair<QString, ProcessExit>> cases{
        {QStringLiteral("exit 0"), {ProcessExit::Reason::exited, 0}},
        {QStringLiteral("exit 3"), {ProcessExit::Reason::exited, 3}},
        {QStringLiteral("kill -TERM $$"), {ProcessExit::Reason::signalled, SIGTERM}},
        {QStringLiteral("kill -KILL $$"), {ProcessExit::Reason::signalled, SIGKILL}},
    };
    for (const auto &[script, expected] : cases) {
        auto child = start(shell(script));
        EXPECT_EQ(child->finished().result(), expected) << script.toStdString();
        EXPECT_EQ(child->exited().result(), expected);
        EXPECT_FALSE(child->isRunning());
    }
}

TEST(ChildProcess, PassesArgumentsEnvironmentAndDirectoryAsGiven)
{
    QTemporaryDir directory;
    ProcessLaunch launch = shell(QStringLiteral("printf '<%s>' \"$@\"; echo; pwd; echo \"$ONLY\" \"${HOME-no home}\""),
                                 {QStringLiteral("two words"), QString(), QStringLiteral("*")});
    launch.workingDirectory = directory.path();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
    launch.environment = environment;

    Collected collected;
    auto child = start(launch, collected.handlers());
    child->finished().waitForFinished();
    EXPECT_EQ(collected.out, "<two words><><*>\n" + QFile::encodeName(QDir(directory.path()).canonicalPath())
                                 + "\nthis no home\n");

    // Without an environment the child inherits the application's.
    qputenv("KESTRUNE_CHILD_PROCESS_PROBE", "inherited");
    Collected inherited;
    start(shell(QStringLiteral("echo $KESTRUNE_CHILD_PROCESS_PROBE")), inherited.handlers())->finished().waitForFinished();
    qunsetenv("KESTRUNE_CHILD_PROCESS_PROBE");
    EXPECT_EQ(inherited.out, "inherited\n");
}

TEST(ChildProcess, LaunchFailuresCarryTheSystemError)
{
    QTemporaryDir directory;
    const QString plainFile = directory.filePath(QStringLiteral("plain"));
    test::writeFile(plainFile, "#!/bin/sh\n");

    ProcessLaunch missing;
    missing.program = directory.filePath(QStringLiteral("missing"));
    ProcessLaunch notExecutable;
    notExecutable.program = plainFile;
    ProcessLaunch badDirectory = shell(QStringLiteral("exit 0"));
    badDirectory.workingDirectory = directory.filePath(QStringLiteral("nowhere"));

    EXPECT_EQ(ChildProcess::start(missing).error(), ProcessLaunchError{ENOENT});
    EXPECT_EQ(ChildProcess::start(notExecutable).error(), ProcessLaunchError{EACCES});
    EXPECT_EQ(ChildProcess::start(badDirectory).error(), ProcessLaunchError{ENOENT});
    EXPECT_EQ(ProcessLaunchError{ENOENT}.description(), "No such file or directory");
}

TEST(ChildProcess, NullAndInheritedStreamsAreNotPiped)
{
    ProcessLaunch launch = shell(QStringLiteral("echo out; echo err >&2; read line; echo \"[$line]\" >&2"));
    launch.standardInput = ProcessLaunch::Channel::null;
    launch.standardOutput = ProcessLaunch::Channel::null;
    Collected collected;
    start(launch, collected.handlers())->finished().waitForFinished();
    EXPECT_EQ(collected.out, "");
    EXPECT_EQ(collected.err, "err\n[]\n");
}

TEST(ChildProcess, WritesStandardInputInOrder)
{
    ProcessLaunch launch;
    launch.program = QStringLiteral("/bin/cat");
    launch.standardInput = ProcessLaunch::Channel::pipe;
    Collected collected;
    auto child = start(launch, collected.handlers());
    QByteArray expected;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray piece = QByteArray::number(i) + ' ' + QByteArray(i % 300, 'x') + '\n';
        expected += piece;
        child->write(piece);
    }
    child->closeStandardInput();
    child->write("dropped after the close\n");
    EXPECT_EQ(child->finished().result(), (ProcessExit{ProcessExit::Reason::exited, 0}));
    EXPECT_EQ(collected.out, expected);
}

TEST(ChildProcess, WritesToAChildThatStoppedReadingAreDropped)
{
    // The child closes its input and keeps running, then exits; a megabyte written meanwhile
    // meets a broken pipe, which must neither end the application nor stall the child.
    ProcessLaunch launch = shell(QStringLiteral("exec 0<&-; sleep 0.2; echo done"));
    launch.standardInput = ProcessLaunch::Channel::pipe;
    Collected collected;
    auto child = start(launch, collected.handlers());
    child->write(QByteArray(1 << 20, 'a'));
    child->finished().waitForFinished();
    child->write("after the end\n");
    child->closeStandardInput();
    EXPECT_EQ(collected.out, "done\n");
}

TEST(ChildProcess, DrainsBothStreamsWhileTheChildRuns)
{
    Collected collected;
    auto child = start(shell(QStringLiteral("head -c 8000000 /dev/zero & head -c 6000000 /dev/zero >&2; wait")),
                       collected.handlers());
    child->finished().waitForFinished();
    EXPECT_EQ(collected.out.size(), 8000000);
    EXPECT_EQ(collected.err.size(), 6000000);
}

TEST(ChildProcess, FinishedWaitsForOutputOfDescendantsExitedDoesNot)
{
    Collected collected;
    auto child = start(shell(QStringLiteral("(sleep 0.3; echo late) & echo early")), collected.handlers());
    child->exited().waitForFinished();
    EXPECT_FALSE(child->finished().isFinished());
    child->finished().waitForFinished();
    EXPECT_EQ(collected.out, "early\nlate\n");
}

TEST(ChildProcess, DeadlineRunsOnTheChildsThreadUnlessItFinishedFirst)
{
    std::atomic<int> fired = 0;
    auto slow = start(shell(QStringLiteral("exec sleep 30")));
    slow->setDeadline(50ms, [&fired, slow] {
        ++fired;
        slow->stopTree(0ms);
    });
    EXPECT_EQ(slow->finished().result().reason, ProcessExit::Reason::signalled);
    EXPECT_EQ(fired, 1);

    // Only a child that really finished before its deadline shows the rule; on a machine too
    // busy for that the deadline fires rightly and there is nothing to check.
    const auto started = std::chrono::steady_clock::now();
    auto quick = start(shell(QStringLiteral("exit 0")));
    quick->setDeadline(300ms, [&fired] { ++fired; });
    quick->finished().waitForFinished();
    if (std::chrono::steady_clock::now() - started < 250ms) {
        std::this_thread::sleep_until(started + 450ms);
        EXPECT_EQ(fired, 1);
    }
}

TEST(ChildProcess, StopTreeGivesGraceThenKills)
{
    // A child that honours SIGTERM ends by it, not by the SIGKILL after the grace period.
    auto polite = start(shell(QStringLiteral("exec sleep 30")));
    polite->stopTree(200ms);
    EXPECT_EQ(polite->finished().result(), (ProcessExit{ProcessExit::Reason::signalled, SIGTERM}));

    // A child and grandchild that ignore it get SIGKILL after the grace period.
    Collected collected;
    auto stubborn = start(shell(QStringLiteral("trap '' TERM; sleep 30 & echo $!; wait")), collected.handlers());
    ASSERT_TRUE(test::eventually([&] { std::lock_guard guard(collected.lock); return collected.out.endsWith('\n'); }));
    const qint32 grandchild = collected.out.trimmed().toInt();
    stubborn->stopTree(200ms);
    EXPECT_TRUE(endedBy(stubborn->finished().result(), SIGKILL));
    EXPECT_TRUE(isGone(grandchild));
}

TEST(ChildProcess, StoppedChildDoesNotWaitForAnEscapedDescendant)
{
    // The subshell leaves an orphan holding the output pipe; it is no longer in the tree.
    Collected collected;
    auto child = start(shell(QStringLiteral("(sleep 30 & echo $!); sleep 30")), collected.handlers());
    ASSERT_TRUE(test::eventually([&] { std::lock_guard guard(collected.lock); return collected.out.endsWith('\n'); }));
    const qint32 escaped = collected.out.trimmed().toInt();
    // Stop only once the subshell is gone and the shell runs its foreground sleep, so the orphan
    // is really outside the tree.
    ASSERT_TRUE(test::eventually([&] {
        const QList<qint32> tree = KestruneProcessTreeTerminator::processTree(child->pid());
        return tree.size() == 2 && !tree.contains(escaped);
    }));
    child->stopTree(5s); // a grace long enough that SIGTERM, not SIGKILL, ends the shell
    EXPECT_TRUE(endedBy(child->finished().result(), SIGTERM));
    EXPECT_FALSE(isGone(escaped));
    ::kill(escaped, SIGKILL);
}

TEST(ProcessTree, ListsEachProcessBeforeItsChildren)
{
    // P runs A (which runs C) and then B.
    Collected collected;
    // The lines are tagged: under load A may report after P.
    auto parent = start(shell(QStringLiteral(
                            "sh -c 'sleep 30 & echo c $!; wait' & sleep 0.1; sleep 30 & echo b $!; wait")),
                        collected.handlers());
    ASSERT_TRUE(test::eventually([&] { std::lock_guard guard(collected.lock); return collected.out.count('\n') == 2; }));
    qint32 b = 0;
    qint32 c = 0;
    for (const QByteArray &line : collected.out.trimmed().split('\n'))
        (line.startsWith('c') ? c : b) = line.mid(2).toInt();
    const QList<qint32> tree = KestruneProcessTreeTerminator::processTree(parent->pid());
    ASSERT_EQ(tree.size(), 4);
    EXPECT_EQ(tree.at(0), parent->pid());
    EXPECT_EQ(tree.at(2), c);
    EXPECT_EQ(tree.at(3), b);
    EXPECT_EQ(ProcessTable::find(c)->parentPid, tree.at(1));

    KestruneProcessTreeTerminator::terminate(parent->pid());
    parent->finished().waitForFinished(); // how depends on whether its `wait` returned first
    EXPECT_TRUE(test::eventually([&] { return isGone(b) && isGone(c); }));

    EXPECT_TRUE(KestruneProcessTreeTerminator::processTree(0).isEmpty());
    EXPECT_TRUE(KestruneProcessTreeTerminator::processTree(-4).isEmpty());
    KestruneProcessTreeTerminator::terminate(0);
}

TEST(ProcessTable, ReadsParentStartStateAndExecutable)
{
    const std::optional<ProcessInfo> self = ProcessTable::find(qint32(::getpid()));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parentPid, qint32(::getppid()));
    EXPECT_FALSE(self->isZombie());
    EXPECT_LT(self->startTime().secsTo(QDateTime::currentDateTimeUtc()), 600);
    EXPECT_EQ(ProcessTable::executable(self->pid), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(ProcessTable::read().contains(*self));
    EXPECT_EQ(ProcessTable::executable(0).error(), ENOENT);

    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_TRUE(test::eventually([&] { return ProcessTable::find(ended)->isZombie(); }));
    EXPECT_FALSE(ProcessTable::isAlive(*ProcessTable::find(ended)));
    ::waitpid(ended, nullptr, 0);
    EXPECT_EQ(ProcessTable::find(ended), std::nullopt);
}

TEST(ProcessHandle, RefusesAProcessThatNoLongerHoldsItsPid)
{
    ProcessInfo self = *ProcessTable::find(qint32(::getpid()));
    EXPECT_TRUE(ProcessHandle::open(self).has_value());
    ++self.startTicks; // as if the pid had been reused since the table was read
    EXPECT_EQ(ProcessHandle::open(self).error(), ESRCH);
    EXPECT_EQ(ProcessHandle::open(0).error(), ESRCH);
}

TEST(ProcessRun, CollectsOutputWritesInputAndStops)
{
    ProcessLaunch cat;
    cat.program = QStringLiteral("/bin/cat");
    const auto echoed = QCoro::waitFor(runProcess(cat, QByteArray("hello world"), std::nullopt, {}, 5));
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->standardOutput, "world");
    EXPECT_EQ(echoed->exit, (ProcessExit{ProcessExit::Reason::exited, 0}));

    const auto slow = QCoro::waitFor(runProcess(shell(QStringLiteral("sleep 30")), std::nullopt, 50ms));
    EXPECT_EQ(slow.error().kind, ProcessRunError::Kind::timedOut);

    ProcessLaunch missing;
    missing.program = QStringLiteral("/nonexistent/program");
    EXPECT_EQ(QCoro::waitFor(runProcess(missing)).error(),
              (ProcessRunError{ProcessRunError::Kind::launchFailed, ProcessLaunchError{ENOENT}}));
}
