// Session state file costs: the first save of 1,000 messages (500 assistant messages, each with
// a 4 KB thinking text and a tool call with a 4 KB output, moved to 1,000 side files), an
// unchanged re-save of the same state (existence checks only, the last assistant message
// rewritten), and a load.

#include "agent/agentsessionstate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace kestrune;

namespace {

using SavedMessage = AgentSessionState::SavedMessage;
using SavedBlock = SavedMessage::SavedBlock;

struct Fixture
{
    Fixture()
    {
        ::setenv("KESTRUNE_DATA_DIR", QFile::encodeName(dir.path()).constData(), 1);
        state.sessionID = QStringLiteral("bench");
        state.lastActivityDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const QString text(4096, u'x');
        for (int i = 0; i < 1000; ++i) {
            SavedMessage message;
            message.id = QUuid::createUuid();
            message.timestamp = state.lastActivityDate;
            SavedBlock first;
            first.id = QUuid::createUuid();
            if (i % 2 == 0) {
                message.role = SavedMessage::Role::user;
                first.text = QStringLiteral("please look at this");
                message.blocks = {first};
            } else {
                message.role = SavedMessage::Role::assistant;
                first.type = SavedBlock::BlockType::thinking;
                first.text = text;
                SavedBlock tool;
                tool.id = QUuid::createUuid();
                tool.type = SavedBlock::BlockType::toolUse;
                tool.toolName = QStringLiteral("Bash");
                tool.toolID = QStringLiteral("call-%1").arg(i);
                tool.toolInput = AgentJSONValue::Object{
                    {QStringLiteral("command"), AgentJSONValue::string(QStringLiteral("ls"))}};
                tool.toolOutput = text;
                message.blocks = {first, tool};
            }
            state.messages.append(message);
        }
    }

    QTemporaryDir dir;
    AgentSessionState state;
};

} // namespace

static void FirstSaveOf1000Messages(benchmark::State &benchmarkState)
{
    Fixture fixture;
    int round = 0;
    for (auto _ : benchmarkState)
        benchmark::DoNotOptimize(fixture.state.write(QStringLiteral("key-%1").arg(++round)));
    benchmarkState.counters["state_bytes"] = double(
        QFileInfo(AgentSessionState::storageDirectory() + QStringLiteral("/key-1.json")).size());
}
BENCHMARK(FirstSaveOf1000Messages)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

static void UnchangedSaveOf1000Messages(benchmark::State &benchmarkState)
{
    Fixture fixture;
    fixture.state.write(QStringLiteral("key"));
    for (auto _ : benchmarkState)
        benchmark::DoNotOptimize(fixture.state.write(QStringLiteral("key")));
}
BENCHMARK(UnchangedSaveOf1000Messages)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void LoadOf1000Messages(benchmark::State &benchmarkState)
{
    Fixture fixture;
    fixture.state.write(QStringLiteral("key"));
    for (auto _ : benchmarkState)
        benchmark::DoNotOptimize(AgentSessionState::loadUnlocked(QStringLiteral("key")));
}
BENCHMARK(LoadOf1000Messages)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
