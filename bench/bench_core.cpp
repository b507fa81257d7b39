// Core costs: a disabled debug call, the cached tool PATH, and decoding event-socket lines.

#include "core/clihistoryentry.h"
#include "core/kestrunelogger.h"
#include "core/usertoolpath.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace kestrune;

static void DisabledDebugCall(benchmark::State &state)
{
    const KestruneLogger &logger = KestruneLogger::appStore();
    for (auto _ : state)
        logger.debug([] { return QStringLiteral("never produced"); });
}
BENCHMARK(DisabledDebugCall)->Iterations(1000000);

static void CachedUserToolPath(benchmark::State &state)
{
    UserToolPath &path = UserToolPath::shared();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    path.environment(environment); // the one probe
    for (auto _ : state)
        benchmark::DoNotOptimize(path.environment(environment));
}
BENCHMARK(CachedUserToolPath)->Iterations(10000);

static void DecodeHistoryLines(benchmark::State &state)
{
    const QByteArray line =
        R"({"time":787654321.25,"changeType":"build_cycle","projectPath":"/Users/dev/Projects/App",)"
        R"("branch":"agent/fix-login","event":"TEST_FAILED","origin":"macos_app","metadata":{"action":"test",)"
        R"("projectId":"/Users/dev/Projects/App","test":{"id":"AppTests.testLogin","duration":0.42,)"
        R"("failureMessage":"XCTAssertEqual failed","filePath":"/Users/dev/Projects/App/Tests/LoginTests.swift",)"
        R"("lineNumber":42},"counts":{"completed":10,"total":120,"passed":9,"failed":1,"skipped":0}}})";
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i)
            benchmark::DoNotOptimize(CLIHistoryEntry::fromLine(line));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetBytesProcessed(state.iterations() * 100000 * line.size());
}
BENCHMARK(DecodeHistoryLines)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
