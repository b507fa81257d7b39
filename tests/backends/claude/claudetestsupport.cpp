#include "claudetestsupport.h"

#include "backends/claude/agentstreameventdescription.h"
#include "support/testsupport.h"

#include <QFile>

namespace kestrune {

void PrintTo(const AgentStreamEvent &event, std::ostream *os)
{
    *os << AgentStreamEventDescription::describe(event).toStdString();
}

} // namespace kestrune

namespace kestrune::test {

QString fakeClaudePath()
{
    return QStringLiteral(KESTRUNE_TEST_FIXTURES_DIR) + QStringLiteral("/claude/fake-claude.sh");
}

AgentProcessHandlers ProcessRecorder::handlers()
{
    return {[state = m_state](AgentStreamEvent event) {
                std::lock_guard lock(state->lock);
                state->events.append(std::move(event));
            },
            [state = m_state] {
                std::lock_guard lock(state->lock);
                state->ended = true;
            }};
}

QList<AgentStreamEvent> ProcessRecorder::events() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->events;
}

bool ProcessRecorder::ended() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->ended;
}

bool ProcessRecorder::waitForEnd() const
{
    return eventually([this] { return ended(); }, std::chrono::seconds(10));
}

bool ProcessRecorder::waitForEvents(qsizetype count) const
{
    return eventually([this, count] { return events().size() >= count; },
                      std::chrono::seconds(10));
}

AgentProcessConfiguration fakeClaudeConfiguration(const QString &workingDirectory)
{
    AgentProcessConfiguration configuration;
    configuration.binaryPath = fakeClaudePath();
    configuration.workingDirectory = workingDirectory;
    return configuration;
}

} // namespace kestrune::test

namespace kestrune::test {

void StreamReader::take()
{
    while (std::optional<AgentStreamEvent> event = m_stream->tryReceive())
        m_received.append(std::move(*event));
}

QList<AgentStreamEvent> StreamReader::waitFor(qsizetype count)
{
    eventually([&] {
        take();
        return m_received.size() >= count;
    }, std::chrono::seconds(10));
    return m_received;
}

std::optional<AgentStreamEvent> StreamReader::waitForCase(AgentStreamEvent::Case eventCase)
{
    std::optional<AgentStreamEvent> found;
    eventually([&] {
        take();
        for (const AgentStreamEvent &event : std::as_const(m_received)) {
            if (event.eventCase() == eventCase) {
                found = event;
                return true;
            }
        }
        return false;
    }, std::chrono::seconds(10));
    return found;
}

bool StreamReader::waitForEnd()
{
    const bool ended = eventually([&] { return m_stream->hasEnded(); }, std::chrono::seconds(10));
    take();
    return ended;
}

ClaudeBackendFixture::ClaudeBackendFixture()
{
    qputenv("FAKE_CLAUDE_LOG", QFile::encodeName(folder.path() + QStringLiteral("/record")));
    ResolvedAgentExecutable executable;
    executable.invocationPath = fakeClaudePath();
    executable.version = QStringLiteral("2.1.300");
    backend = ClaudeBackend::create(executable, nullptr, ModelCatalog{}, {}, cache);
}

ClaudeBackendFixture::~ClaudeBackendFixture()
{
    backend->terminate();
    backend->waitForTermination().waitForFinished();
    qunsetenv("FAKE_CLAUDE_LOG");
    qunsetenv("FAKE_CLAUDE_MODE");
    qunsetenv("FAKE_CLAUDE_CRASHES");
}

AgentBackendConfiguration ClaudeBackendFixture::configuration() const
{
    AgentBackendConfiguration configuration;
    configuration.workingDirectory = folder.path();
    return configuration;
}

QStringList ClaudeBackendFixture::recorded(const QString &name) const
{
    return QString::fromUtf8(readFile(folder.path() + QStringLiteral("/record/") + name))
        .split(u'\n', Qt::SkipEmptyParts);
}

QList<QStringList> ClaudeBackendFixture::runArguments() const
{
    QList<QStringList> runs{{}};
    for (const QString &line : recorded(QStringLiteral("args"))) {
        if (line == u"--")
            runs.append(QStringList());
        else
            runs.last().append(line);
    }
    runs.removeLast();
    return runs;
}

} // namespace kestrune::test
