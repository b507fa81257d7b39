// Conversation store costs: a full transcript save of 2,000 messages (about 5 MB), an unchanged
// re-save of the same state, and copying the same bytes with fsync for comparison.

#include "agent/conversations/agentconversationdiskfiles.h"
#include "agent/conversations/agentconversationstorecore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

using namespace kestrune;

namespace {

struct Fixture
{
    Fixture()
        : store(dir.path(), std::make_shared<AgentConversationDiskFiles>(dir.path()),
                [] { return QDateTime::currentDateTimeUtc(); }, std::chrono::seconds(10))
    {
        state.sessionID = QStringLiteral("bench");
        state.lastActivityDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const QString text(2400, u'x');
        for (int i = 0; i < 2000; ++i) {
            AgentSessionState::SavedMessage message;
            message.role = i % 2 ? AgentSessionState::SavedMessage::Role::assistant
                                 : AgentSessionState::SavedMessage::Role::user;
            message.timestamp = state.lastActivityDate;
            AgentSessionState::SavedMessage::SavedBlock block;
            block.text = text;
            message.blocks = {block};
            state.messages.append(message);
        }
        AgentConversationCreation creation;
        creation.worktreeID = creation.workingDirectory = QStringLiteral("/bench");
        creation.state = state;
        creation.state.messages.clear();
        record = store.create(creation).value();
    }

    // Saves `state`; the record follows the stored revision.
    void save()
    {
        record = store.saveTranscript(state, record.id, record.segments.last().id,
                                      record.revision, {}, std::nullopt, std::nullopt, false)
                     .value();
    }

    QString transcriptPath() const
    {
        return store.root() + u'/' + record.id.toString(QUuid::WithoutBraces).toUpper() + u'/'
            + record.segments.last().transcriptID.toString(QUuid::WithoutBraces).toUpper()
            + QStringLiteral(".json");
    }

    QTemporaryDir dir;
    AgentConversationStoreCore store;
    AgentSessionState state;
    AgentConversation record;
};

} // namespace

static void FullSaveOf2000Messages(benchmark::State &benchmarkState)
{
    Fixture fixture;
    fixture.save();
    benchmarkState.counters["transcript_bytes"]
        = double(QFileInfo(fixture.transcriptPath()).size());
    int round = 0;
    for (auto _ : benchmarkState) {
        // One changed message makes every save a full one.
        fixture.state.messages.last().blocks.first().text = QString::number(++round);
        fixture.save();
    }
}
BENCHMARK(FullSaveOf2000Messages)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void UnchangedSaveOf2000Messages(benchmark::State &benchmarkState)
{
    Fixture fixture;
    fixture.save();
    for (auto _ : benchmarkState)
        fixture.save();
}
BENCHMARK(UnchangedSaveOf2000Messages)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void CopyOfTheSameBytesWithFsync(benchmark::State &benchmarkState)
{
    Fixture fixture;
    fixture.save();
    QFile source(fixture.transcriptPath());
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    const QByteArray target = QFile::encodeName(fixture.dir.path() + QStringLiteral("/copy"));
    for (auto _ : benchmarkState) {
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, bytes.constData(), size_t(bytes.size())));
        ::fsync(fd);
        ::close(fd);
    }
    benchmarkState.SetBytesProcessed(benchmarkState.iterations() * bytes.size());
}
BENCHMARK(CopyOfTheSameBytesWithFsync)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
