// The change summary of a large worktree: 50,000 tracked files of which 1,000 changed (900
// modified, 100 new), through GitService::diffSummary, beside the bare git commands it builds on
// (`git status --porcelain=v2 -z` and `git diff --numstat -z`) run on the same worktree.

#include "core/usertoolpath.h"
#include "git/gitcredentialcontext.h"
#include "git/gitservice.h"
#include "git/processcommandexecutor.h"
#include "git/processgitcommandexecutor.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int directories = 500;
constexpr int filesPerDirectory = 100;
constexpr int modifiedFiles = 900;
constexpr int newFiles = 100;

// The PATH is measured elsewhere (bench_core); here it stays as it is.
class PassThroughToolPath final : public UserToolPathResolving
{
public:
    QProcessEnvironment environment(const QProcessEnvironment &augmenting) override { return augmenting; }
};

git::CommandResult git(const QString &directory, const QStringList &arguments)
{
    return git::ProcessCommandExecutor().run(u"/usr/bin/git"_s, arguments, directory);
}

void write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(contents);
}

// The worktree, made once for the whole run.
const QString &repository()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString root = folder.path();
        git(root, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
        const QByteArray body = QByteArray("line of text\n").repeated(20);
        for (int d = 0; d < directories; ++d) {
            const QString directory = root + u"/dir"_s + QString::number(d);
            QDir().mkpath(directory);
            for (int f = 0; f < filesPerDirectory; ++f)
                write(directory + u"/file"_s + QString::number(f) + u".txt"_s, body);
        }
        git(root, {u"add"_s, u"-A"_s});
        git(root, {u"-c"_s, u"user.name=Bench"_s, u"-c"_s, u"user.email=bench@example.com"_s, u"commit"_s,
                   u"-qm"_s, u"Files"_s});
        for (int i = 0; i < modifiedFiles; ++i) {
            const QString file = root + u"/dir"_s + QString::number(i % directories) + u"/file"_s
                + QString::number(i / directories) + u".txt"_s;
            write(file, body + "changed\n");
        }
        for (int i = 0; i < newFiles; ++i)
            write(root + u"/dir"_s + QString::number(i) + u"/new.txt"_s, body);
        return root;
    }();
    return path;
}

void GitServiceDiffSummary(benchmark::State &state)
{
    PassThroughToolPath toolPath;
    GitService service(std::make_shared<ProcessGitCommandExecutor>(ProcessGitCommandExecutor::defaultExecutable(),
                                                                   std::nullopt, toolPath),
                       std::make_shared<UnavailableGitCredentialContextProvider>(),
                       std::make_shared<UnconfiguredGitCommitIdentityProvider>());
    const QString worktree = repository();
    for (auto _ : state) {
        const GitResult<GitChangeSummary> summary = QCoro::waitFor(service.diffSummary(worktree));
        if (!summary || summary->fileCount() != modifiedFiles + newFiles)
            state.SkipWithError("unexpected summary");
    }
}
BENCHMARK(GitServiceDiffSummary)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareStatusAndNumstat(benchmark::State &state)
{
    const QString worktree = repository();
    for (auto _ : state) {
        const git::CommandResult status = git(worktree, {u"status"_s, u"--porcelain=v2"_s, u"-z"_s});
        const git::CommandResult numstat = git(worktree, {u"diff"_s, u"--numstat"_s, u"-z"_s});
        if (status.exitCode != 0 || numstat.exitCode != 0)
            state.SkipWithError("git failed");
    }
}
BENCHMARK(BareStatusAndNumstat)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
