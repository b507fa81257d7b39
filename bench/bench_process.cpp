// Child-process costs: draining 100 MB of output on both streams through the executor, beside
// `cat` of the same bytes into a plain read loop, and compacting 50 MB of tracked output.

#include "cli/kestrunetrackedcommandsstore.h"
#include "cli/processcommandexecutor.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace kestrune;

static constexpr qint64 halfOfTheOutput = 50'000'000;

// A 50 MB file of 100-byte lines, made once.
static const QString &sampleFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("sample.txt"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        const QByteArray line = QByteArray(99, 'x') + '\n';
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        for (qint64 written = 0; written < halfOfTheOutput; written += block.size())
            out.write(block.left(int(std::min<qint64>(block.size(), halfOfTheOutput - written))));
        return file;
    }();
    return path;
}

static void ExecutorDrainBothStreams(benchmark::State &state)
{
    ProcessCommandExecutor executor;
    const QString script = QStringLiteral("cat \"$0\" & cat \"$0\" >&2; wait");
    for (auto _ : state) {
        const CommandRunResult result = QCoro::waitFor(executor.run(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, sampleFile()}, std::nullopt, {}, std::nullopt, {}));
        if (!result || result->stdout.size() != halfOfTheOutput || result->stderr.size() != halfOfTheOutput)
            state.SkipWithError("incomplete output");
    }
    state.SetBytesProcessed(state.iterations() * 2 * halfOfTheOutput);
}
BENCHMARK(ExecutorDrainBothStreams)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same 100 MB from one `cat` through one pipe into a read loop, nothing kept.
static void CatThroughAPipe(benchmark::State &state)
{
    const QByteArray command = "cat '" + sampleFile().toUtf8() + "' '" + sampleFile().toUtf8() + "'";
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        FILE *pipe = ::popen(command.constData(), "r");
        qint64 total = 0;
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            total += qint64(n);
        ::pclose(pipe);
        if (total != 2 * halfOfTheOutput)
            state.SkipWithError("incomplete output");
    }
    state.SetBytesProcessed(state.iterations() * 2 * halfOfTheOutput);
}
BENCHMARK(CatThroughAPipe)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Finishing a tracked command that printed 50 MB: both texts cut to their last characters, the
// lines to the last 2,000.
static void CompactFiftyMegabytes(benchmark::State &state)
{
    QString chunk;
    for (int i = 0; i < 655; ++i)
        chunk += QString(99, u'y') + u'\n';
    for (auto _ : state) {
        state.PauseTiming();
        KestruneTrackedCommandsStore store;
        const QUuid id = QUuid::createUuid();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.registerCommand(id, KestruneCLICommand::build, {}, now);
        for (qint64 appended = 0; appended < halfOfTheOutput / 2; appended += chunk.size()) {
            store.appendOutput(id, chunk, KestruneCommandOutputLine::Stream::stdout, now);
            store.appendOutput(id, chunk, KestruneCommandOutputLine::Stream::stderr, now);
        }
        state.ResumeTiming();
        store.markCompleted(id, 0, now);
    }
    state.SetBytesProcessed(state.iterations() * halfOfTheOutput);
}
BENCHMARK(CompactFiftyMegabytes)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
