// Reading a large compressed JSON-lines history with JSONLines: every object forward, and the
// newest matching object from the end, against `zstd -dc file | wc -l` on the same file in the
// same run. Heap in use is sampled while reading, so the peak covers the codec, the partial line
// and, from the end, the tail window of newest lines.

#include "chat/jsonlines.h"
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

static constexpr qsizetype plainSize = 200LL * 1024 * 1024;

// JSON lines like an agent history: repetitive keys, varying values, a few long lines.
static QByteArray historyLikeText(qsizetype size)
{
    QRandomGenerator random(11);
    QByteArray text;
    text.reserve(size + 4096);
    while (text.size() < size) {
        const QByteArray body = random.bounded(50) == 0
                                    ? QByteArray(2000 + random.bounded(6000), 'x')
                                    : "step " + QByteArray::number(random.bounded(100000)) + " done";
        text += R"({"type":"assistant","uuid":")" + QByteArray::number(random.generate64(), 16)
                + R"(","message":{"role":"assistant","content":[{"type":"text","text":")" + body
                + R"("}]},"timestamp":)" + QByteArray::number(random.bounded(1000000000)) + "}\n";
    }
    text += R"({"type":"summary","summary":"the newest summary"})" "\n";
    return text;
}

struct HistoryFile
{
    QTemporaryDir folder;
    QString path;
    qint64 plainBytes = 0;
    qint64 lines = 0;

    HistoryFile()
    {
        path = folder.filePath(QStringLiteral("history.jsonl.zst"));
        const QByteArray text = historyLikeText(plainSize);
        plainBytes = text.size();
        lines = text.count('\n');
        const auto frame = ZstdCodec().compress(text);
        QFile file(path);
        if (!frame || !file.open(QIODevice::WriteOnly) || file.write(*frame) != frame->size())
            qFatal("cannot write the benchmark file");
    }
};

static HistoryFile &historyFile()
{
    static HistoryFile file;
    return file;
}

static size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

static void ForEachObject(benchmark::State &state)
{
    const HistoryFile &file = historyFile();
    size_t peak = 0;
    for (auto _ : state) {
        const size_t baseline = heapInUse();
        qint64 objects = 0;
        const auto result = JSONLines::forEachObject(file.path, [&](const QJsonObject &) {
            if (++objects % 1024 == 0)
                peak = std::max(peak, heapInUse() - baseline);
            return true;
        });
        if (!result || objects != file.lines)
            state.SkipWithError("reading failed");
    }
    state.SetBytesProcessed(state.iterations() * file.plainBytes);
    state.SetItemsProcessed(state.iterations() * file.lines);
    state.counters["heap_peak_KiB"] = double(peak) / 1024;
}
BENCHMARK(ForEachObject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void NewestMatchFromTheEnd(benchmark::State &state)
{
    const HistoryFile &file = historyFile();
    size_t peak = 0;
    for (auto _ : state) {
        const size_t baseline = heapInUse();
        const auto summary = JSONLines::firstMatch(
            file.path, true, [&](const QJsonObject &object) -> std::optional<QString> {
                peak = std::max(peak, heapInUse() - baseline);
                if (object.value(u"type").toString() != u"summary")
                    return std::nullopt;
                return object.value(u"summary").toString();
            });
        if (!summary)
            state.SkipWithError("no summary found");
    }
    state.SetBytesProcessed(state.iterations() * file.plainBytes);
    state.counters["heap_peak_KiB"] = double(peak) / 1024;
}
BENCHMARK(NewestMatchFromTheEnd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void ZstdPipeWordCount(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zstd")).isEmpty()) {
        state.SkipWithError("the zstd command is not installed");
        return;
    }
    const HistoryFile &file = historyFile();
    for (auto _ : state) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("zstd -dc \"$1\" | wc -l"),
                       QStringLiteral("sh"), file.path});
        if (!process.waitForFinished(-1) || process.exitCode() != 0
            || process.readAllStandardOutput().trimmed().toLongLong() != file.lines) {
            state.SkipWithError("zstd -dc | wc -l failed");
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * file.plainBytes);
}
BENCHMARK(ZstdPipeWordCount)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
