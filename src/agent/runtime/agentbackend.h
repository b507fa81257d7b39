#pragma once

#include "agent/agentattachment.h"
#include "agent/agenterror.h"
#include "agent/agentjsonvalue.h"
#include "agent/agentmessage.h"
#include "agent/agentstreamevent.h"
#include "agent/effortlevel.h"
#include "agent/modeloption.h"
#include "agent/sessionerror.h"
#include "agent/runtime/agentbackendconfiguration.h"
#include "agent/runtime/agenthistoryentry.h"
#include "core/asyncchannel.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <expected>
#include <memory>
#include <optional>
#include <variant>

namespace kestrune {

class AgentBackgroundProcessMonitor;

// One command of the session to a running backend.
struct AgentBackendCommand
{
    struct SendMessage
    {
        QString text;
        QList<AgentAttachment> attachments;
        std::optional<QUuid> messageID;
    };
    // Taken up next, ahead of anything the backend holds queued.
    struct SendMessageNext
    {
        QString text;
        QList<AgentAttachment> attachments;
        std::optional<QUuid> messageID;
    };
    struct CancelQueuedPrompt
    {
        QUuid messageID;
    };
    struct RespondToPermission
    {
        QString requestID;
        bool allowed = false;
        QMap<QString, AgentJSONValue> input; // the tool input the call proceeds with
        std::optional<QString> denyMessage;
    };
    struct SetPermissionMode
    {
        QString mode;
    };
    struct UpdateConfiguration
    {
        AgentBackendConfiguration configuration;
    };

    std::variant<SendMessage, SendMessageNext, CancelQueuedPrompt, RespondToPermission,
                 SetPermissionMode, UpdateConfiguration>
        value;
};

// How the session treats a permission request the agent raised.
struct PermissionAction
{
    enum class Kind { planApproval, userInput, autoApprove, presentToUser };

    Kind kind = Kind::presentToUser;
    std::optional<QString> planMarkdown;                   // planApproval
    bool fallbackToAccumulated = false;                    // planApproval
    QList<AgentStreamEvent::StructuredQuestion> questions; // userInput
    QMap<QString, AgentJSONValue> rawInput;                // userInput

    bool operator==(const PermissionAction &) const = default;
};

enum class AgentRole { default_, planning, utility };

// One item of an agent's to-do list as last reported.
struct TodoTaskSnapshot
{
    QString id;
    QString content;
    QString status;
    std::optional<QString> ownerName;

    bool operator==(const TodoTaskSnapshot &) const = default;
};

// A generated commit message or pull-request text.
struct GeneratedText
{
    QString title;
    QString description;

    bool operator==(const GeneratedText &) const = default;
};

// The reader of an agent's native conversation history.
class AgentSessionHistoryProvider
{
public:
    virtual ~AgentSessionHistoryProvider() = default;
    virtual QList<AgentHistoryEntry> recentSessions(const QString &workingDirectoryPath,
                                                    int limit) = 0;
    virtual std::optional<QList<AgentMessage>> loadMessages(const QString &sessionID,
                                                            const QString &workingDirectoryPath);
    virtual std::optional<int> lastAssistantTokenUsage(const QString &sessionID,
                                                       const QString &workingDirectoryPath);
};

using AgentEventStream = std::shared_ptr<AsyncChannel<AgentStreamEvent>>;

// The contract every agent backend implements and the session drives: one agent child process
// per chat, started and terminated many times over the backend's life. The session calls it on
// the GUI thread, except start(), which it also calls from a background thread and which may
// block while the agent starts. Everything the agent does arrives on the stream start()
// returns; recoverable trouble arrives there as error events, and the stream ends when the
// process is gone. Members with a body are defaults a backend may replace.
class AgentBackend
{
public:
    virtual ~AgentBackend() = default;

    virtual QString displayName() const = 0;
    virtual QString providerID() const { return {}; }
    virtual bool supportsSilentSessionResume() const = 0;
    virtual bool didFallBackToNewSessionOnLastStart() const = 0;
    virtual bool isRunning() const = 0;
    virtual std::optional<QString> debugLogPath() const = 0;
    virtual QSet<QString> hiddenToolNames() const = 0;
    virtual bool queuesPromptsWhileRunning() const { return false; }
    virtual bool restartsForModelOrEffortChanges() const { return false; }
    virtual bool requiresRestartForModelOrEffortChange(const AgentBackendConfiguration &from,
                                                       const AgentBackendConfiguration &to) const;

    virtual std::expected<AgentEventStream, AgentError>
    start(AgentBackendConfiguration configuration) = 0;
    virtual std::expected<void, AgentError> send(AgentBackendCommand command) = 0;
    virtual void interrupt() = 0;
    // Harmless when nothing runs.
    virtual void terminate() = 0;
    virtual PermissionAction
    classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &request) = 0;
    virtual SessionError::Kind classifyError(const AgentStreamEvent::StreamError &error) = 0;

    virtual std::shared_ptr<AgentSessionHistoryProvider> historyProvider() const
    {
        return nullptr;
    }
    // The default fails with "Not supported by <display name>".
    virtual QCoro::Task<std::expected<GeneratedText, AgentError>> generateCommitMessage(
        QString workingDirectory, std::optional<QString> model, std::optional<QString> effort,
        QString titleTemplate, QString descriptionTemplate);
    // The default fails with "PR description generation not supported by <display name>".
    virtual QCoro::Task<std::expected<GeneratedText, AgentError>> generatePRDescription(
        QString baseBranch, QString titleTemplate, QString descriptionTemplate,
        QString workingDirectory, std::optional<QString> model, std::optional<QString> effort);
    virtual QList<EffortLevel> supportedEffortLevels(const std::optional<QString> &model) const
    {
        Q_UNUSED(model);
        return {};
    }
    virtual std::optional<EffortLevel>
    defaultEffortLevel(const std::optional<QString> &model) const
    {
        Q_UNUSED(model);
        return std::nullopt;
    }
    virtual QCoro::Task<void> refreshEffortSupport(std::optional<QString> model);
    virtual QList<ModelOption> availableModels() const { return {}; }
    virtual QCoro::Task<void> warmModelCatalog();
    virtual std::optional<ModelOption> defaultModelOption() const { return std::nullopt; }
    // The default model option's id.
    virtual std::optional<QString> commitModel() const;
    virtual QCoro::Task<std::optional<AgentStreamEvent::ContextSnapshot>> probeContextSnapshot(
        QString model, std::optional<QString> sessionID, QString workingDirectory);
    virtual bool isCompactionCommand(const QString &text,
                                     const QList<AgentAttachment> &attachments) const
    {
        Q_UNUSED(text);
        Q_UNUSED(attachments);
        return false;
    }
    // (model, effort) the model catalogue recommends for the role.
    virtual std::optional<std::pair<QString, std::optional<QString>>>
    catalogDefault(AgentRole role) const
    {
        Q_UNUSED(role);
        return std::nullopt;
    }
};

// A backend that reports the background work of its agent.
class AgentBackgroundProcessReporting
{
public:
    virtual ~AgentBackgroundProcessReporting() = default;
    virtual std::shared_ptr<AgentBackgroundProcessMonitor> backgroundProcessMonitor() const = 0;
};

// A backend that can stop subagents of its agent.
class AgentSubagentStopping
{
public:
    virtual ~AgentSubagentStopping() = default;
    virtual void stopSubagents(const QStringList &ids) = 0;
};

} // namespace kestrune
