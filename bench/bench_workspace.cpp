// The project tooling scan of a 100,000-file tree with no project in it (so every folder down to
// the depth limit is read): 1,000 folders nested four deep holding 100 files each, beside a bare
// walk of the same tree with std::filesystem in the same run.

#include "workspace/kestruneprojecttooling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int fanOut = 10;          // folders per folder, three levels: 1,000 leaves
constexpr int filesPerFolder = 100; // in each leaf

const QString &tree()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString root = folder.path();
        for (int a = 0; a < fanOut; ++a)
            for (int b = 0; b < fanOut; ++b)
                for (int c = 0; c < fanOut; ++c) {
                    const QString leaf = root + u"/a%1/b%2/c%3/src"_s.arg(a).arg(b).arg(c);
                    QDir().mkpath(leaf);
                    for (int f = 0; f < filesPerFolder; ++f) {
                        QFile file(leaf + u"/file%1.swift"_s.arg(f));
                        file.open(QIODevice::WriteOnly);
                    }
                }
        return root;
    }();
    return path;
}

void ToolingScan(benchmark::State &state)
{
    const QString root = tree();
    for (auto _ : state) {
        if (KestruneProjectTooling::detectPreferredProjectFile(root))
            state.SkipWithError("unexpected project");
    }
}
BENCHMARK(ToolingScan)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareWalk(benchmark::State &state)
{
    const std::filesystem::path root = tree().toStdString();
    for (auto _ : state) {
        qsizetype entries = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(root);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            ++entries;
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BareWalk)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
