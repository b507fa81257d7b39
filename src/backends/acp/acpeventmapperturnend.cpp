// How ACPEventMapper ends a turn: closes what is open, reports the result, clears the turn.
#include "backends/acp/acpeventmapper.h"

#include "agent/agentjsonfields.h"

#include <algorithm>

namespace kestrune {

namespace Fields = AgentJSONFields;
using Event = AgentStreamEvent;

// Trimmed of white space and line breaks at both ends; empty counts as absent.
static std::optional<QString> normalised(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

ACPEventMapper::Events
ACPEventMapper::finishTurnFromPromptResponse(const std::optional<QString> &stopReason,
                                             const std::optional<QJsonObject> &result)
{
    capturePromptUsage(result);
    Events events = closeTextBlock();
    events += closeThoughtBlock();
    events += closeOpenToolCalls();
    events += endLiveSubagents();
    events.append(Event{Event::MessageStop{}});
    events += resultEvents(stopReason, extractProviderErrorMessage(result));
    resetForNextTurn();
    return events;
}

ACPEventMapper::Events ACPEventMapper::finishTurnAfterTermination()
{
    if (!hasPendingTurnEnd)
        return {};
    Events events = closeTextBlock();
    events += closeThoughtBlock();
    events += closeOpenToolCalls();
    events += endLiveSubagents();
    events += resultEvents(std::nullopt, std::nullopt);
    resetForNextTurn();
    return events;
}

ACPEventMapper::Events
ACPEventMapper::resultEvents(const std::optional<QString> &stopReason,
                             const std::optional<QString> &providerErrorMessage) const
{
    const std::optional<QString> reason
        = stopReason ? std::optional(stopReason->toLower()) : std::nullopt;
    Event::Result result;
    result.sessionID = knownSessionID;
    result.costUSD = m_pendingCostUSD;
    result.inputTokens = m_pendingInputTokens;
    result.outputTokens = m_pendingOutputTokens;
    result.cacheReadTokens = m_pendingCacheReadTokens;
    result.cacheCreationTokens = m_pendingCacheCreationTokens;
    result.resultMessage = providerErrorMessage ? providerErrorMessage : resultMessage(reason);
    result.isError = result.resultMessage.has_value();
    result.isInterrupted = reason == u"cancelled"_qs || reason == u"canceled"_qs;
    return {Event{result}};
}

std::optional<QString> ACPEventMapper::resultMessage(const std::optional<QString> &stopReason)
{
    if (!stopReason)
        return std::nullopt;
    if (*stopReason == u"cancelled" || *stopReason == u"canceled")
        return QStringLiteral("Turn was cancelled before completion.");
    if (*stopReason == u"refusal" || *stopReason == u"refused")
        return QStringLiteral("OpenCode refused to continue.");
    if (*stopReason == u"max_tokens")
        return QStringLiteral("OpenCode stopped after reaching the token limit.");
    if (*stopReason == u"max_turn_requests")
        return QStringLiteral("OpenCode stopped after reaching the turn request limit.");
    return std::nullopt;
}

std::optional<QString>
ACPEventMapper::extractProviderErrorMessage(const std::optional<QJsonObject> &result)
{
    if (!result || result->isEmpty())
        return std::nullopt;
    const QJsonValue error = result->value(QStringLiteral("error"));
    if (error.isString())
        return normalised(error.toString());
    if (!error.isObject())
        return std::nullopt;
    const QJsonObject object = error.toObject();
    if (const std::optional<QJsonObject> data = Fields::object(object, QStringLiteral("data"))) {
        if (auto message = normalised(Fields::string(*data, QStringLiteral("message"))))
            return message;
    }
    for (const char16_t *key : {u"message", u"detail", u"error_description"}) {
        if (auto text = normalised(Fields::string(object, QString::fromUtf16(key))))
            return text;
    }
    return std::nullopt;
}

void ACPEventMapper::capturePromptUsage(const std::optional<QJsonObject> &result)
{
    if (!result || result->isEmpty())
        return;
    const std::optional<QJsonObject> usage = Fields::object(*result, QStringLiteral("usage"));
    if (!usage)
        return;
    const auto count = [&](const char16_t *key) {
        return Fields::integer(*usage, QString::fromUtf16(key)).value_or(0);
    };
    const qint64 input = count(u"inputTokens");
    const qint64 output = count(u"outputTokens");
    const qint64 cachedRead = count(u"cachedReadTokens");
    const qint64 cachedWrite = count(u"cachedWriteTokens");
    const qint64 thought = count(u"thoughtTokens");
    m_pendingInputTokens = input + cachedRead + cachedWrite;
    m_pendingOutputTokens = output + thought;
    m_pendingCacheReadTokens = cachedRead;
    m_pendingCacheCreationTokens = cachedWrite;
}

ACPEventMapper::Events ACPEventMapper::closeOpenToolCalls()
{
    QList<std::pair<qint64, QString>> open;
    for (auto it = m_toolCallIndicesByID.begin(); it != m_toolCallIndicesByID.end(); ++it) {
        if (!m_completedToolCallIDs.contains(it.key())
            && !m_stoppedToolIndices.contains(it.value()))
            open.append({it.value(), it.key()});
    }
    std::sort(open.begin(), open.end());
    Events events;
    for (const auto &[index, callID] : open)
        events += closeToolCall(callID, index, false, QString());
    return events;
}

ACPEventMapper::Events ACPEventMapper::endLiveSubagents()
{
    QStringList ids(m_liveSubagentCallIDs.begin(), m_liveSubagentCallIDs.end());
    std::sort(ids.begin(), ids.end());
    m_liveSubagentCallIDs.clear();
    Events events;
    for (const QString &id : ids)
        events.append(Event{Event::BackgroundTaskFinished{id}});
    return events;
}

void ACPEventMapper::resetForNextTurn()
{
    m_nextBlockIndex = 0;
    m_toolCallIndicesByID.clear();
    m_toolCallNamesByID.clear();
    m_toolCallInputsByID.clear();
    m_openedToolInputsByID.clear();
    m_stoppedToolIndices.clear();
    m_textBlock.reset();
    m_thoughtBlock.reset();
    m_pendingInputTokens.reset();
    m_pendingOutputTokens.reset();
    m_pendingCacheReadTokens.reset();
    m_pendingCacheCreationTokens.reset();
    m_pendingCostUSD.reset();
    hasPendingTurnEnd = false;
}

} // namespace kestrune
