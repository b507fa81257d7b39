#pragma once

#include "agent/agentstreamevent.h"
#include "agent/runtime/agentbackend.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrune::test {

// The test's side of fake-acp-relay: listens on 127.0.0.1, takes the relay's connection and
// plays the agent line by line. Waits are generous failure guards, not timings.
class ACPAgentPeer
{
public:
    ACPAgentPeer();
    ~ACPAgentPeer();
    ACPAgentPeer(const ACPAgentPeer &) = delete;
    ACPAgentPeer &operator=(const ACPAgentPeer &) = delete;

    quint16 port() const { return m_port; }
    // Points the relay at this peer (through the process environment the backend starts from).
    void exportPort() const;
    // Takes the relay's connection and returns its hello ("args", "cwd", "config").
    std::optional<QJsonObject> accept();
    // The next message the backend wrote, or none when nothing came.
    std::optional<QJsonObject> receive(int timeoutMilliseconds = 20000);
    // The next message, which must be a request or notification of `method` (else empty).
    QJsonObject expect(const QString &method);
    // Whether nothing arrives for a short while.
    bool staysQuiet(int milliseconds = 300);
    void send(const QJsonObject &message);
    void reply(const QJsonObject &request, const QJsonValue &result);
    void replyError(const QJsonObject &request, const QJsonObject &error);
    // Answers initialize and session/new, as an agent with the given capabilities.
    void answerHandshake(const QString &sessionID = QStringLiteral("ses_1"),
                         const QJsonObject &capabilities = {});
    void sendUpdate(const QJsonObject &update, const QString &sessionID = QStringLiteral("ses_1"));
    // Ends the connection: the relay exits as if it crashed.
    void disconnect();

private:
    int m_listener = -1;
    int m_connection = -1;
    quint16 m_port = 0;
    QByteArray m_buffer;
};

// Reads the events a backend streamed, waiting generously for each.
class EventReader
{
public:
    explicit EventReader(AgentEventStream stream) : m_stream(std::move(stream)) {}
    std::optional<AgentStreamEvent> next(int timeoutMilliseconds = 20000);
    // Skips events until one of `eventCase` arrives.
    std::optional<AgentStreamEvent> nextOf(AgentStreamEvent::Case eventCase);
    // Every event up to the end of the stream.
    QList<AgentStreamEvent> rest();
    QList<AgentStreamEvent> drain(); // what is there now, without waiting
    const AgentEventStream &stream() const { return m_stream; }

private:
    AgentEventStream m_stream;
};

QString relayPath();

} // namespace kestrune::test

#include "backends/acp/acpbackend.h"

#include <QTemporaryDir>

#include <future>
#include <gtest/gtest.h>

namespace kestrune::test {

// A backend whose agent is the relay, played by `peer`, in a temporary working folder.
class ACPBackendTest : public ::testing::Test
{
protected:
    void SetUp() override { peer.exportPort(); }
    void TearDown() override
    {
        if (backend)
            backend->terminate();
    }

    AgentBackendConfiguration configuration() const;
    std::shared_ptr<ACPBackend> makeBackend(const ACPProviderDefinition &provider,
                                            double handshakeTimeoutSeconds = 30);
    // start() on a thread of its own, since it waits for the handshake the test plays.
    std::future<std::expected<AgentEventStream, AgentError>>
    startAsync(const AgentBackendConfiguration &configuration);
    // Starts with an answered handshake and reads the systemInit; the reader holds the stream.
    void startRunning(const ACPProviderDefinition &provider = ACPProviderDefinition::openCode(),
                      AgentBackendConfiguration configuration = {});
    // Sends a plain prompt and returns the session/prompt request the agent got.
    QJsonObject sendPrompt(const QString &text, std::optional<QUuid> messageID = std::nullopt);

    QTemporaryDir folder;
    ACPAgentPeer peer;
    std::shared_ptr<ACPBackend> backend;
    std::optional<EventReader> events;
};

// The text blocks of a session/prompt request, in order.
QStringList promptTexts(const QJsonObject &request);

} // namespace kestrune::test
