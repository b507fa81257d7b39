// Settings costs: preference reads served from memory, and one atomic replace of a 100 KB suite.

#include "settings/defaultssuite.h"
#include "settings/kestrunesettingsstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kestrune;

static void PreferenceReads(benchmark::State &state)
{
    QTemporaryDir dir;
    auto suite = DefaultsSuite::named(QStringLiteral("bench"), dir.path());
    KestruneSettingsStore store(suite, false, suite);
    store.setChatFontSize(14);
    store.setDefaultModel(QStringLiteral("opus"));
    store.setUiAppearanceMode(KestruneAppearanceMode::dark);
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            switch (i % 4) {
            case 0: benchmark::DoNotOptimize(store.chatFontSize()); break;
            case 1: benchmark::DoNotOptimize(store.defaultModel()); break;
            case 2: benchmark::DoNotOptimize(store.uiAppearanceMode()); break;
            default: benchmark::DoNotOptimize(store.autoCommit()); break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(PreferenceReads)->Iterations(3)->Unit(benchmark::kMillisecond);

static void WriteOf100KBSuite(benchmark::State &state)
{
    QTemporaryDir dir;
    auto suite = DefaultsSuite::named(QStringLiteral("bench"), dir.path());
    const QString filler(64, u'x');
    for (int i = 0; QFileInfo(suite->filePath()).size() < 100 * 1024; ++i)
        suite->setValue(QStringLiteral("kestrune.filler.%1").arg(i), filler);
    state.counters["file_bytes"] = double(QFileInfo(suite->filePath()).size());

    int round = 0;
    for (auto _ : state)
        suite->setValue(QStringLiteral("kestrune.chatFontSize"), ++round);
}
BENCHMARK(WriteOf100KBSuite)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
