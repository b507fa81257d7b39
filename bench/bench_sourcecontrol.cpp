// A refresh of a large worktree through the refresh coordinator (the change summary, counts,
// commit lists and remote readings of one GitRefreshSnapshot) beside the bare
// `git status --porcelain=v2 -z` on the same worktree in the same run: 50,000 tracked files, of
// which 900 modified and 100 new, on a branch with a local remote so every reading is made.

#include "largegitworktree.h"

#include "git/gitservice.h"
#include "sourcecontrol/gitrefreshcoordinator.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;

namespace {

using bench::git;

// The worktree, made once for the whole run: on "feature", tracking origin/feature of a local
// remote whose default branch is main.
const QString &repository()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString root = folder.path() + u"/repo"_s;
        bench::createLargeWorktree(root);
        const QStringList identity{u"-c"_s, u"user.name=Bench"_s, u"-c"_s, u"user.email=bench@example.com"_s};
        git(root, {u"remote"_s, u"add"_s, u"origin"_s, folder.path() + u"/origin.git"_s});
        git(root, {u"update-ref"_s, u"refs/remotes/origin/main"_s, u"HEAD"_s});
        git(root, {u"symbolic-ref"_s, u"refs/remotes/origin/HEAD"_s, u"refs/remotes/origin/main"_s});
        git(root, {u"checkout"_s, u"-qb"_s, u"feature"_s});
        bench::writeFile(root + u"/feature.txt"_s, bench::largeWorktreeFileBody());
        git(root, {u"add"_s, u"-A"_s});
        git(root, identity + QStringList{u"commit"_s, u"-qm"_s, u"Feature"_s});
        git(root, {u"update-ref"_s, u"refs/remotes/origin/feature"_s, u"HEAD"_s});
        git(root, {u"branch"_s, u"-q"_s, u"--set-upstream-to=origin/feature"_s});
        bench::changeLargeWorktree(root);
        return root;
    }();
    return path;
}

void CoordinatorRefresh(benchmark::State &state)
{
    const std::shared_ptr<GitService> service = bench::makeGitService();
    GitRefreshCoordinator coordinator;
    const QString worktree = repository();
    for (auto _ : state) {
        const GitRefreshResult result =
            QCoro::waitFor(coordinator.refresh(worktree, false, false, GitChangeRefreshing::of(service)));
        if (!result.snapshot || result.snapshot->summary.fileCount() != bench::largeWorktreeChangedFiles
            || !result.snapshot->hasPullRequestChanges)
            state.SkipWithError("unexpected snapshot");
    }
}
BENCHMARK(CoordinatorRefresh)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareStatus(benchmark::State &state)
{
    const QString worktree = repository();
    for (auto _ : state) {
        if (git(worktree, {u"status"_s, u"--porcelain=v2"_s, u"-z"_s}).exitCode != 0)
            state.SkipWithError("git failed");
    }
}
BENCHMARK(BareStatus)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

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
