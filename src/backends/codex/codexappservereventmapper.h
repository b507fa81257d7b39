#pragma once

#include "agent/agentstreamevent.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// Turns what the Codex app-server sends during a conversation into stream events: items get
// content-block indices (a tool result its own, under "<item id>-result"), streamed text is
// accumulated per item so a completion adds only what was not streamed, token usage is kept
// per turn, and notifications of the last 256 completed turns are ignored. Four kinds of
// server request become permission requests. Never sends anything and never fails: input of
// an unexpected shape gives no events.
//
// No lock: the owner calls it from one thread at a time (the transport's reading thread).
class CodexAppServerEventMapper
{
public:
    struct TokenUsage
    {
        qint64 input = 0;
        qint64 output = 0;
        qint64 cached = 0;
        qint64 initialInput = 0;
        bool operator==(const TokenUsage &) const = default;
    };

    static constexpr qsizetype completedTurnMemory = 256;

    // The notifications that mean the agent is working on a turn.
    static const QSet<QString> &turnActivityNotificationMethods();
    // "mcp__<server>__<tool>", or the tool alone without a server.
    static QString mcpToolName(const QJsonObject &item);

    const QSet<QString> &hiddenDynamicToolNames() const { return m_hiddenDynamicToolNames; }
    void setHiddenDynamicToolNames(QSet<QString> names)
    {
        m_hiddenDynamicToolNames = std::move(names);
    }

    QList<AgentStreamEvent> mapNotification(const QString &method, const QJsonObject &params);
    // The permission request of a server request; `id` is the token its answer carries.
    std::optional<AgentStreamEvent> mapRequest(const QString &id, const QString &method,
                                               const QJsonObject &params) const;
    bool shouldIgnoreEventAfterCompletedTurn(const QJsonObject &params) const;

private:
    using Events = QList<AgentStreamEvent>;

    Events mapItemStarted(const QJsonObject &params);
    Events mapTextDelta(const QJsonObject &params, bool isReasoning);
    Events mapReasoningSummaryDelta(const QJsonObject &params);
    void storeOutputDelta(const QJsonObject &params);
    void storeFileChangePatch(const QJsonObject &params);
    Events mapItemCompleted(const QJsonObject &params);
    Events storeTokenUsage(const QJsonObject &params);
    Events mapTurnCompleted(const QJsonObject &params);
    Events mapError(const QJsonObject &params);
    static Events mapWarning(const QString &method, const QJsonObject &params);
    static Events mapModelRerouted(const QJsonObject &params);
    QJsonObject mergeItemPayload(const QJsonObject &object) const;
    QJsonObject mergeCachedItem(const QJsonObject &item, const QString &itemID) const;
    qint64 allocateIndex(const QString &key);
    void markTurnCompleted(const QString &turnID);
    void clearItemScratchState();

    qint64 m_nextContentBlockIndex = 0;
    QHash<QString, qint64> m_blockIndexByItemID;
    QHash<QString, QString> m_streamedTextByItemID;
    QHash<QString, QJsonObject> m_itemPayloadByItemID;
    QHash<QString, QString> m_outputTextByItemID;
    QHash<QString, TokenUsage> m_tokenUsageByTurnID;
    QSet<QString> m_completedTurnIDs;
    QStringList m_completedTurnIDOrder; // oldest first
    QSet<QString> m_hiddenDynamicToolNames;
    QSet<QString> m_hiddenDynamicItemIDs;
    QHash<QString, QString> m_reasoningSummaryByItemID;
};

} // namespace kestrune
