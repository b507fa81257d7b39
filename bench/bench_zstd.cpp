// Streaming decompression of a large compressed file through ZstdCodec, against the `zstd -d`
// command on the same file in the same run. Heap in use while streaming is sampled in the
// consumer, so the figure covers the library context plus the one output buffer.

#include "core/zstdcodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace kestrune;

static constexpr qsizetype plainSize = 512LL * 1024 * 1024;

// JSON-lines text like an agent history: repetitive keys, varying values.
static QByteArray historyLikeText(qsizetype size)
{
    QRandomGenerator random(7);
    QByteArray text;
    text.reserve(size + 256);
    while (text.size() < size) {
        text += R"({"type":"assistant","uuid":")" + QByteArray::number(random.generate64(), 16)
            + R"(","message":{"role":"assistant","content":[{"type":"text","text":"step )"
            + QByteArray::number(random.bounded(100000)) + R"( done"}]},"timestamp":)"
            + QByteArray::number(random.bounded(1000000000)) + "}\n";
    }
    text.truncate(size);
    return text;
}

struct CompressedFile
{
    QTemporaryDir folder;
    QString path;

    CompressedFile()
    {
        path = folder.filePath(QStringLiteral("history.jsonl.zst"));
        const auto frame = ZstdCodec().compress(historyLikeText(plainSize));
        QFile file(path);
        if (!frame || !file.open(QIODevice::WriteOnly) || file.write(*frame) != frame->size())
            qFatal("cannot write the benchmark file");
    }
};

static CompressedFile &compressedFile()
{
    static CompressedFile file;
    return file;
}

static size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

static void StreamingDecompression(benchmark::State &state)
{
    QFile file(compressedFile().path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open the benchmark file");
    // Mapped, so the input costs no heap.
    const uchar *mapped = file.map(0, file.size());
    const QByteArrayView input(mapped, file.size());
    size_t peak = 0;
    qint64 produced = 0;
    for (auto _ : state) {
        const size_t baseline = heapInUse();
        produced = 0;
        const auto result = ZstdCodec().decompress(input, [&](QByteArrayView chunk) {
            produced += chunk.size();
            peak = std::max(peak, heapInUse() - baseline);
            return ZstdDecompressionControl::continue_;
        });
        if (!result || produced != plainSize)
            state.SkipWithError("decompression failed");
    }
    state.SetBytesProcessed(state.iterations() * produced);
    state.counters["heap_peak_KiB"] = double(peak) / 1024;
    state.counters["compressed_MiB"] = double(file.size()) / (1024 * 1024);
}
BENCHMARK(StreamingDecompression)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

static void ZstdCommand(benchmark::State &state)
{
    const QString zstd = QStandardPaths::findExecutable(QStringLiteral("zstd"));
    if (zstd.isEmpty()) {
        state.SkipWithError("the zstd command is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(zstd, {QStringLiteral("-d"), QStringLiteral("-q"), QStringLiteral("-c"),
                             compressedFile().path});
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            state.SkipWithError("zstd -d failed");
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * plainSize);
}
BENCHMARK(ZstdCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
