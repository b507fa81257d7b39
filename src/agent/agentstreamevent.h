#pragma once

#include "agent/agentbackgroundtask.h"
#include "agent/agentjsonvalue.h"
#include "agent/sessionerror.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace kestrune {

// Everything a backend reports about its agent process, in one vocabulary whatever the protocol
// underneath. Plain values, compared field by field, safe to hand between threads.
struct AgentStreamEvent
{
    struct SystemInit
    {
        std::optional<QString> sessionID;
        std::optional<QString> model;
        QStringList tools;
        QStringList mcpServers;
        QMap<QString, QString> mcpServerStatuses;
        QStringList slashCommands;
        std::optional<QString> permissionMode;
        std::optional<QString> cliVersion;
        bool operator==(const SystemInit &) const = default;
    };

    struct StreamContentBlock
    {
        struct Text { QString text; bool operator==(const Text &) const = default; };
        struct Thinking { QString thinking; bool operator==(const Thinking &) const = default; };
        struct ToolUse
        {
            QString id;
            QString name;
            AgentJSONValue::Object input;
            bool operator==(const ToolUse &) const = default;
        };
        struct ToolResult
        {
            QString toolUseID;
            QString content;
            bool isError = false;
            bool operator==(const ToolResult &) const = default;
        };
        std::variant<Text, Thinking, ToolUse, ToolResult> value;
        bool operator==(const StreamContentBlock &) const = default;
    };

    struct StreamDelta
    {
        struct TextDelta { QString text; bool operator==(const TextDelta &) const = default; };
        struct ThinkingDelta
        {
            QString thinking;
            bool operator==(const ThinkingDelta &) const = default;
        };
        // The next fragment of a tool-use block's input as JSON text; complete at the block's stop.
        struct InputJSONDelta
        {
            QString partialJSON;
            bool operator==(const InputJSONDelta &) const = default;
        };
        std::variant<TextDelta, ThinkingDelta, InputJSONDelta> value;
        bool operator==(const StreamDelta &) const = default;
    };

    struct ActivityStatus
    {
        QString text;
        bool operator==(const ActivityStatus &) const = default;
    };

    struct AssistantMessageSnapshot
    {
        std::optional<QString> messageID;
        QList<StreamContentBlock> contentBlocks;
        std::optional<QString> stopReason;
        bool operator==(const AssistantMessageSnapshot &) const = default;
    };

    // The index ties a streamed block's start, deltas and stop together.
    struct ContentBlockDelta
    {
        qint64 index = 0;
        StreamDelta delta;
        bool operator==(const ContentBlockDelta &) const = default;
    };
    struct ContentBlockStart
    {
        qint64 index = 0;
        StreamContentBlock contentBlock;
        bool operator==(const ContentBlockStart &) const = default;
    };
    struct ContentBlockStop
    {
        qint64 index = 0;
        bool operator==(const ContentBlockStop &) const = default;
    };

    struct MessageStart
    {
        std::optional<QString> messageID;
        std::optional<qint64> promptTokens; // cache reads and writes included
        bool operator==(const MessageStart &) const = default;
    };

    struct MessageDelta
    {
        std::optional<QString> stopReason;
        std::optional<qint64> inputTokens;
        std::optional<qint64> outputTokens;
        bool operator==(const MessageDelta &) const = default;
    };

    struct Result
    {
        std::optional<QString> sessionID;
        std::optional<double> costUSD;
        std::optional<double> durationSeconds;
        std::optional<qint64> inputTokens;
        std::optional<qint64> outputTokens;
        std::optional<qint64> initialPromptInputTokens;
        std::optional<qint64> cacheReadTokens;
        std::optional<qint64> cacheCreationTokens;
        bool isError = false;
        std::optional<QString> resultMessage;
        bool isInterrupted = false;
        std::optional<SessionError::Code> errorCode;
        std::optional<int> httpStatus;
        bool operator==(const Result &) const = default;
    };

    struct PermissionRequest
    {
        static constexpr char16_t terminalInputToolName[] = u"TerminalInput";
        static constexpr int toolNameCharacterLimit = 60;
        static constexpr int summaryCharacterLimit = 240;
        static constexpr int summaryLineLimit = 3;

        QString requestID;
        QString toolUseID;
        QString toolName;
        AgentJSONValue::Object input;
        std::optional<QString> description;

        // What the agent wants to do: always the concrete input (command, path, pattern) the
        // tool name allows, with the agent's own description on the next line. A description
        // never stands in for the input, so "List files" cannot hide what the command does.
        QString summary() const;
        QString displayToolName() const;
        QString displaySummary() const;
        bool operator==(const PermissionRequest &) const = default;
    };

    struct PlanApprovalContent
    {
        QString markdown;
        bool operator==(const PlanApprovalContent &) const = default;
    };

    struct ContextSnapshot
    {
        qint64 usedTokens = 0;
        qint64 totalTokens = 0;
        // Used over total, within 0...1; 0 when the total is not positive.
        double fraction() const;
        bool operator==(const ContextSnapshot &) const = default;
    };

    // Identified by `label` in lists.
    struct QuestionOption
    {
        QString label;
        QString description;
        const QString &id() const { return label; }
        bool operator==(const QuestionOption &) const = default;
    };

    // Identified by `question` in lists.
    struct StructuredQuestion
    {
        QString question;
        std::optional<QString> header;
        QList<QuestionOption> options;
        bool multiSelect = false;
        const QString &id() const { return question; }
        bool operator==(const StructuredQuestion &) const = default;
    };

    struct UserInputRequest
    {
        QString requestID;
        QString toolUseID;
        QList<StructuredQuestion> questions;
        AgentJSONValue::Object rawInput; // exactly as received
        bool operator==(const UserInputRequest &) const = default;
    };

    struct BackgroundTasksChanged
    {
        QList<AgentBackgroundTask> tasks;
        bool operator==(const BackgroundTasksChanged &) const = default;
    };
    struct BackgroundTaskStarted
    {
        AgentBackgroundTask task;
        bool operator==(const BackgroundTaskStarted &) const = default;
    };
    struct BackgroundTaskProgress
    {
        QString id;
        AgentBackgroundTask::Progress progress;
        bool operator==(const BackgroundTaskProgress &) const = default;
    };
    struct BackgroundTaskFinished
    {
        QString id;
        bool operator==(const BackgroundTaskFinished &) const = default;
    };

    struct StreamError
    {
        enum class Category { general, permissionFailure, transientRetry, advisory };

        QString message;
        std::optional<QString> code;
        Category category = Category::general;
        std::optional<QString> controlRequestID;
        std::optional<SessionError::Code> sessionErrorCode;
        std::optional<int> httpStatus;
        std::optional<qint32> exitCode;

        // `permissionFailure` for the approval and permission codes, `general` otherwise.
        static Category structuredCategory(const std::optional<QString> &code);
        bool operator==(const StreamError &) const = default;
    };

    struct SteeringQueue
    {
        qint64 steering = 0;
        qint64 followUp = 0;
        QList<QUuid> releasedMessageIDs; // compared in order
        bool operator==(const SteeringQueue &) const = default;
    };

    // Control traffic of the provider's own protocol, consumed by the backend itself.
    struct ProviderControl
    {
        struct HookCallback
        {
            QString requestID;
            QString callbackID;
            std::optional<QString> toolName;
            AgentJSONValue::Object toolInput;
            bool operator==(const HookCallback &) const = default;
        };
        struct Response
        {
            QString requestID;
            std::optional<QString> error;
            bool operator==(const Response &) const = default;
        };
        std::variant<HookCallback, Response> value;
        bool operator==(const ProviderControl &) const = default;
    };

    struct TurnActivityStarted { bool operator==(const TurnActivityStarted &) const = default; };
    struct AgentInitiatedTurnStarted
    {
        bool operator==(const AgentInitiatedTurnStarted &) const = default;
    };
    struct MessageStop { bool operator==(const MessageStop &) const = default; };
    struct PlanModeEntered { bool operator==(const PlanModeEntered &) const = default; };
    struct PlanModeExited { bool operator==(const PlanModeExited &) const = default; };
    struct ContextCompactionStarted
    {
        bool operator==(const ContextCompactionStarted &) const = default;
    };
    struct ContextCompactionFinished
    {
        bool operator==(const ContextCompactionFinished &) const = default;
    };

    // The cases in their fixed order; Case names the alternative at the same index.
    using Payload
        = std::variant<SystemInit, ActivityStatus, AssistantMessageSnapshot, ContentBlockDelta,
                       ContentBlockStart, ContentBlockStop, MessageStart, MessageDelta, Result,
                       PermissionRequest, PlanApprovalContent, ContextSnapshot, UserInputRequest,
                       BackgroundTasksChanged, BackgroundTaskStarted, BackgroundTaskProgress,
                       BackgroundTaskFinished, StreamError, SteeringQueue, ProviderControl,
                       TurnActivityStarted, AgentInitiatedTurnStarted, MessageStop, PlanModeEntered,
                       PlanModeExited, ContextCompactionStarted, ContextCompactionFinished>;

    enum class Case {
        systemInit, activityStatus, assistantMessage, contentBlockDelta, contentBlockStart,
        contentBlockStop, messageStart, messageDelta, result, permissionRequest,
        planApprovalRequested, contextSnapshot, userInputRequest, backgroundTasksChanged,
        backgroundTaskStarted, backgroundTaskProgress, backgroundTaskFinished, error,
        steeringQueueUpdated, providerControl, turnActivityStarted, agentInitiatedTurnStarted,
        messageStop, planModeEntered, planModeExited, contextCompactionStarted,
        contextCompactionFinished
    };

    Payload payload;

    Case eventCase() const { return Case(payload.index()); }
    template<typename T>
    const T *get() const { return std::get_if<T>(&payload); }
    bool operator==(const AgentStreamEvent &) const = default;
};

static_assert(std::variant_size_v<AgentStreamEvent::Payload>
              == std::size_t(AgentStreamEvent::Case::contextCompactionFinished) + 1);

} // namespace kestrune
