// The change summary of a large worktree: 50,000 tracked files of which 1,000 changed (900
// modified, 100 new), through GitService::diffSummary, beside the bare git commands it builds on
// (`git status --porcelain=v2 -z` and `git diff --numstat -z`) run on the same worktree.

#include "largegitworktree.h"

#include "git/gitservice.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;

namespace {

using bench::git;

// The worktree, made once for the whole run.
const QString &repository()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString root = folder.path();
        bench::createLargeWorktree(root);
        bench::changeLargeWorktree(root);
        return root;
    }();
    return path;
}

void GitServiceDiffSummary(benchmark::State &state)
{
    const std::shared_ptr<GitService> service = bench::makeGitService();
    const QString worktree = repository();
    for (auto _ : state) {
        const GitResult<GitChangeSummary> summary = QCoro::waitFor(service->diffSummary(worktree));
        if (!summary || summary->fileCount() != bench::largeWorktreeChangedFiles)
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
