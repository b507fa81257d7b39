#pragma once

#include "agent/agentstreamevent.h"
#include "agent/runtime/agentbackend.h"
#include "backends/claude/agentprocess.h"
#include "backends/claude/claudebackend.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>

namespace kestrune {

// Failures show events as the debug transcript writes them.
void PrintTo(const AgentStreamEvent &event, std::ostream *os);

} // namespace kestrune

namespace kestrune::test {

// The scripted Claude Code tool of tests/fixtures/claude.
QString fakeClaudePath();

// Collects what a started child reports, from its thread.
class ProcessRecorder
{
public:
    AgentProcessHandlers handlers();
    QList<AgentStreamEvent> events() const;
    bool ended() const;
    // Whether the child ended within ten seconds.
    bool waitForEnd() const;
    // Whether `count` events arrived within ten seconds.
    bool waitForEvents(qsizetype count) const;

private:
    struct State
    {
        mutable std::mutex lock;
        QList<AgentStreamEvent> events;
        bool ended = false;
    };
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

// One child configuration of the fake tool in `workingDirectory`.
AgentProcessConfiguration fakeClaudeConfiguration(const QString &workingDirectory);

} // namespace kestrune::test

namespace kestrune::test {

// Reads a backend's event stream without an event loop.
class StreamReader
{
public:
    explicit StreamReader(AgentEventStream stream) : m_stream(std::move(stream)) {}
    // Everything received so far, once at least `count` events arrived (ten seconds at most).
    QList<AgentStreamEvent> waitFor(qsizetype count);
    // The first event of this case, waiting up to ten seconds for it.
    std::optional<AgentStreamEvent> waitForCase(AgentStreamEvent::Case eventCase);
    // Whether the stream ended within ten seconds (reading what is left).
    bool waitForEnd();
    const QList<AgentStreamEvent> &received() const { return m_received; }

private:
    void take();
    AgentEventStream m_stream;
    QList<AgentStreamEvent> m_received;
};

// A backend over the fake tool with an empty catalog and a cache of its own; its runs are
// recorded in `record`.
class ClaudeBackendFixture : public testing::Test
{
protected:
    ClaudeBackendFixture();
    ~ClaudeBackendFixture() override;

    AgentBackendConfiguration configuration() const;
    QStringList recorded(const QString &name) const;
    // Each run's arguments.
    QList<QStringList> runArguments() const;

    QTemporaryDir folder;
    std::shared_ptr<ClaudeModelCatalogCache> cache = ClaudeModelCatalogCache::create();
    std::shared_ptr<ClaudeBackend> backend;
};

} // namespace kestrune::test
