#pragma once

#include "agent/runtime/alwaysallowedtoolstore.h"
#include "agent/runtime/sessionlifecyclelog.h"
#include "session/agentsession.h"
#include "session/fakeagentbackend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrune::test {

// Runs the event loop until `condition` holds or ten seconds pass.
bool settles(const std::function<bool()> &condition);

// One lifecycle-log line: the event name and its fields.
struct LoggedEvent
{
    QString name;
    QMap<QString, QString> fields;
};

// A session over a fake backend, with its lifecycle log in a temporary folder.
class SessionFixture : public ::testing::Test
{
protected:
    SessionFixture();
    ~SessionFixture() override;

    AgentBackendConfiguration configuration() const;
    // Configures in the background and waits until the backend runs and the session is idle.
    void startSession(AgentBackendConfiguration configuration);
    // Every event the session logged so far.
    QList<LoggedEvent> loggedEvents();
    QList<LoggedEvent> loggedEvents(const QString &name);
    void feed(AgentStreamEvent::Payload payload);

    QTemporaryDir logRoot;
    std::unique_ptr<AlwaysAllowedToolStore> tools = AlwaysAllowedToolStore::inMemory();
    std::shared_ptr<FakeAgentBackend> backend = std::make_shared<FakeAgentBackend>();
    std::shared_ptr<SessionLifecycleLog> log;
    std::unique_ptr<AgentSession> session;
};

} // namespace kestrune::test
