#pragma once

#include "agent/agentstreamevent.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrune {

// Turns the "session/update" notifications of one ACP agent process into stream events, and
// ends its turns. It keeps the bookkeeping the protocol leaves to the client: the open text and
// thought blocks, each tool call's block index and raw input, finished messages and tool calls
// (suppressed for the life of the mapper), live subagents and the turn's usage. Block indices
// start at 0 in every turn. Never fails: input of another shape yields no events.
//
// Not thread-safe: the owner serialises every call, field writes included.
class ACPEventMapper
{
public:
    using Events = QList<AgentStreamEvent>;

    // Fields the owner writes directly.
    bool hasEmittedSystemInit = false;
    std::optional<QString> knownModel;
    std::optional<QString> knownSessionID;
    bool tracksOpenCodeSubagentToolCalls = true;
    bool hasPendingTurnEnd = false; // set when the owner sends a prompt

    // The events of one update (the notification's "update" object), in order.
    Events map(const QJsonObject &update);
    // Text, thought and tool-call updates: the owner announces turn activity before them.
    static bool shouldEmitTurnActivity(const QJsonObject &update);

    bool hasOpenToolCalls() const;
    // An open call of a tool that waits for the user (question, plan approval, notification).
    bool hasOpenBlockingKestruneToolCall() const;
    std::optional<QJsonObject> rawInput(const QString &toolCallID) const;

    // Turn end: after the "session/prompt" response (usage, provider error, stop reason),
    // and after the agent process exited with a turn pending (nothing when none is).
    Events finishTurnFromPromptResponse(const std::optional<QString> &stopReason,
                                        const std::optional<QJsonObject> &result);
    Events finishTurnAfterTermination();
    Events resultEvents(const std::optional<QString> &stopReason,
                        const std::optional<QString> &providerErrorMessage) const;
    void capturePromptUsage(const std::optional<QJsonObject> &result);
    Events closeOpenToolCalls();
    Events endLiveSubagents();
    void resetForNextTurn();

    // The text of a lower-cased stop reason, or none ("end_turn").
    static std::optional<QString> resultMessage(const std::optional<QString> &stopReason);
    static std::optional<QString>
    extractProviderErrorMessage(const std::optional<QJsonObject> &result);

    // Classification of tool calls and their results.
    static QString toolDisplayName(const std::optional<QString> &title,
                                   const std::optional<QString> &kind,
                                   const std::optional<QJsonObject> &rawInput);
    static bool isTerminalStatus(const QString &status);
    static bool isFailureStatus(const QString &status);
    // The longest application tool name found in the text.
    static std::optional<QString> kestruneToolName(const std::optional<QString> &text);
    // The one application tool a code-mode script calls, when it calls exactly one tool.
    static std::optional<QString>
    codeModeKestruneToolName(const std::optional<QJsonObject> &rawInput);
    static bool isUnnameableMCPToolCall(const std::optional<QString> &title,
                                        const std::optional<QJsonObject> &rawInput);
    static bool awaitsShellCommand(const std::optional<QString> &kind,
                                   const std::optional<QJsonObject> &rawInput);
    static bool isSubagentCall(const QJsonObject &update,
                               const std::optional<QJsonObject> &priorInput,
                               bool includingOpenCode);
    // "Bash", "Edit", "Read" or none.
    static std::optional<QString> permissionToolIdentity(const std::optional<QString> &kind);
    static QString extractToolResultText(const QJsonObject &update);
    static QString extractToolContent(const QJsonValue &value);
    static QString extractRawOutput(const QJsonValue &value);

private:
    struct OpenBlock
    {
        qint64 index = 0;
        std::optional<QString> messageID;
    };

    Events mapChunk(const QJsonObject &update, bool thought);
    Events mapToolCall(const QJsonObject &update);
    Events mapToolCallUpdate(const QJsonObject &update);
    Events mapAvailableCommandsUpdate(const QJsonObject &update) const;
    Events mapUsageUpdate(const QJsonObject &update);

    Events closeTextBlock();
    Events closeThoughtBlock();
    Events closeToolIfTerminal(const QJsonObject &update, const QString &callID, qint64 index);
    Events closeToolCall(const QString &callID, qint64 index, bool isError,
                         const QString &resultText);
    Events grownInputDelta(const QString &callID, qint64 index) const;
    Events beginSubagentIfNeeded(const QJsonObject &update, const QString &callID);
    qint64 takeBlockIndex() { return m_nextBlockIndex++; }

    qint64 m_nextBlockIndex = 0;
    QHash<QString, qint64> m_toolCallIndicesByID;
    QHash<QString, QString> m_toolCallNamesByID;
    QHash<QString, QJsonObject> m_toolCallInputsByID;
    QHash<QString, QJsonObject> m_openedToolInputsByID;
    QSet<qint64> m_stoppedToolIndices;
    std::optional<OpenBlock> m_textBlock;
    std::optional<OpenBlock> m_thoughtBlock;
    QSet<QString> m_completedTextMessageIDs;
    QSet<QString> m_completedThoughtMessageIDs;
    QSet<QString> m_completedToolCallIDs;
    QSet<QString> m_liveSubagentCallIDs;
    std::optional<qint64> m_pendingInputTokens;
    std::optional<qint64> m_pendingOutputTokens;
    std::optional<qint64> m_pendingCacheReadTokens;
    std::optional<qint64> m_pendingCacheCreationTokens;
    std::optional<double> m_pendingCostUSD;
};

} // namespace kestrune
