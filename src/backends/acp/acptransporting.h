#pragma once

#include "agent/agenterror.h"
#include "agent/runtime/agentimportrecords.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace kestrune {

class SessionLifecycleLog;

// The contract through which the ACP backend and the history client use the connection to one
// ACP agent process. Every inbound message (responses, notifications and the agent's requests)
// reaches the one event handler, in arrival order; matching and answering is the consumer's work.
class ACPTransporting
{
public:
    using EventHandler = std::function<void(const QJsonObject &)>;
    using TerminationHandler = std::function<void(qint32 status)>;
    using ReadFailureHandler = std::function<void(const AgentConversationImportError &)>;

    virtual ~ACPTransporting() = default;

    // Bytes of standard output held while an object completes; an implementation without a
    // limit reports the largest integer and ignores writes.
    virtual qint64 maximumInboundMessageBytes() const
    {
        return std::numeric_limits<qint64>::max();
    }
    virtual void setMaximumInboundMessageBytes(qint64) {}
    // Whether the debug transcript records message text; without it, every line is a placeholder.
    virtual bool capturesPayloads() const { return true; }
    virtual void setCapturesPayloads(bool) {}
    virtual void setOnReadFailure(ReadFailureHandler handler) = 0;

    virtual bool isRunning() const = 0;
    virtual std::optional<QString> debugLogPath() const = 0;
    virtual std::shared_ptr<SessionLifecycleLog> sessionLog() const = 0;
    virtual void setSessionLog(std::shared_ptr<SessionLifecycleLog> log) = 0;
    virtual QString lifecycleBackendName() const = 0;
    virtual void setLifecycleBackendName(const QString &name) = 0;

    // Launches the child with exactly `environment` in `workingDirectory`; returns once it runs.
    // `onEvent` gets each inbound object, `onTerminated` the exit status once.
    virtual std::expected<void, AgentError>
    start(const QString &binaryPath, const QString &workingDirectory, const QStringList &arguments,
          const QProcessEnvironment &environment, EventHandler onEvent,
          TerminationHandler onTerminated) = 0;
    // Writes the message as one line of compact JSON.
    virtual std::expected<void, AgentError> send(const QJsonObject &message) = 0;
    // SIGINT to the child; nothing without one.
    virtual void interrupt() = 0;
    // Stops the child and its whole process tree; never fails.
    virtual void terminate() = 0;
};

} // namespace kestrune
