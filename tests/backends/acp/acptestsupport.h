#pragma once

#include "backends/acp/acpstdiotransport.h"

#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune::test {

// Collects what a transport hands its consumer, from whatever thread it comes.
class TransportRecorder : public std::enable_shared_from_this<TransportRecorder>
{
public:
    ACPTransporting::EventHandler eventHandler();
    ACPTransporting::TerminationHandler terminationHandler();
    ACPTransporting::ReadFailureHandler readFailureHandler();

    QList<QJsonObject> events() const;
    std::optional<qint32> status() const;
    qsizetype eventsAtTermination() const;
    QList<AgentConversationImportError> failures() const;
    // Waits (generously) until an event with this "id" has arrived.
    std::optional<QJsonObject> waitForID(int id) const;
    bool waitForTermination() const;

private:
    mutable std::mutex m_lock;
    QList<QJsonObject> m_events;
    std::optional<qint32> m_status;
    qsizetype m_eventsAtTermination = -1;
    QList<AgentConversationImportError> m_failures;
};

// A PATH-only environment for children started in tests, plus `extra`.
QProcessEnvironment childEnvironment(const QList<std::pair<QString, QString>> &extra = {});

// Starts `/bin/sh -c script` through the transport in `folder` (a temporary one when empty).
std::expected<void, AgentError> startShell(ACPStdioTransport &transport,
                                           const std::shared_ptr<TransportRecorder> &recorder,
                                           const QString &script,
                                           const QProcessEnvironment &environment
                                           = childEnvironment(),
                                           const QString &folder = {});

// The fixture agent of tests/fixtures/acp.
QString fakeAgentPath();
QString fixturePath(const QString &name);

} // namespace kestrune::test
