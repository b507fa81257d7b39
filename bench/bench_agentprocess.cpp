// The agent runtime's process-table sampling: one pass over /proc with a synthetic tree of
// 1,000 sleeping processes, as the shared sampler makes every 100 ms while an agent runs, and
// the ownership capture of that tree from one sample.

#include "agent/runtime/agentprocessownershiptracker.h"
#include "agent/runtime/agentprocesstable.h"
#include "core/childprocess.h"
#include "core/processtable.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <thread>

using namespace kestrune;

static constexpr int sleepers = 1000;

// A shell with 1,000 sleeping children, started once and stopped at the end of the run.
static std::shared_ptr<ChildProcess> &tree()
{
    static std::shared_ptr<ChildProcess> shell = [] {
        ProcessLaunch launch;
        launch.program = QStringLiteral("/bin/sh");
        launch.arguments = {QStringLiteral("-c"),
                            QStringLiteral("i=0; while [ $i -lt %1 ]; do sleep 600 & i=$((i+1)); "
                                           "done; wait")
                                .arg(sleepers)};
        launch.standardOutput = ProcessLaunch::Channel::null;
        launch.standardError = ProcessLaunch::Channel::null;
        auto started = *ChildProcess::start(launch);
        while (ProcessTable::descendants(started->pid(), ProcessTable::read()).size() < sleepers)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return started;
    }();
    return shell;
}

static void SamplingPass(benchmark::State &state)
{
    tree();
    for (auto _ : state) {
        const AgentProcessTable table(
            AgentProcessTable::readProcessTable().value_or(AgentProcessRecords()));
        benchmark::DoNotOptimize(table.records().size());
    }
    state.counters["processes"] =
        double(AgentProcessTable::readProcessTable().value_or(AgentProcessRecords()).size());
}
BENCHMARK(SamplingPass)->Unit(benchmark::kMillisecond);

// The floor under a pass: opening and reading every /proc/<pid>/stat, nothing parsed or kept.
static void ReadingEveryStatFile(benchmark::State &state)
{
    tree();
    for (auto _ : state) {
        DIR *proc = ::opendir("/proc");
        qint64 bytes = 0;
        while (const dirent *entry = ::readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            char path[300];
            std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
            const int fd = ::openat(::dirfd(proc), path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char buffer[1024];
            bytes += ::read(fd, buffer, sizeof buffer);
            ::close(fd);
        }
        ::closedir(proc);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(ReadingEveryStatFile)->Unit(benchmark::kMillisecond);

static void OwnershipCaptureOfOneSample(benchmark::State &state)
{
    const qint32 root = tree()->pid();
    const auto records = AgentProcessTable::readProcessTable().value_or(AgentProcessRecords());
    const bool optimized = state.range(0) != 0;
    for (auto _ : state) {
        // Each tracker takes the one sample at its start and captures the whole tree from it.
        auto sampler = AgentProcessSnapshotSampler::create(
            std::chrono::hours(1), [&records] { return std::optional(records); });
        auto tracker = AgentProcessOwnershipTracker::create(sampler, optimized);
        tracker->start(root);
        benchmark::DoNotOptimize(tracker->stopAndSnapshot().size());
    }
}
BENCHMARK(OwnershipCaptureOfOneSample)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tree()->stopTree(std::chrono::milliseconds(2000));
    return 0;
}
