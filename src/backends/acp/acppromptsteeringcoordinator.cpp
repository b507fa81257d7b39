#include "backends/acp/acppromptsteeringcoordinator.h"

#include <algorithm>

namespace kestrune {

ACPPromptDrain ACPPromptSteeringCoordinator::drainAfterActivePromptCompleted(ACPTurnOutcome outcome)
{
    if (outcome == ACPTurnOutcome::failed) {
        if (queuedPrompts.isEmpty() && immediatePrompts.isEmpty())
            return ACPPromptDrain::unchanged();
        // Waiting prompts are dropped, not released.
        queuedPrompts.clear();
        immediatePrompts.clear();
        return {std::nullopt, 0, true, {}};
    }
    if (!immediatePrompts.isEmpty()) {
        ACPPendingPrompt next = immediatePrompts.takeFirst();
        QList<QUuid> released;
        if (next.messageID)
            released.append(*next.messageID);
        const qint64 remaining = queuedPrompts.size() + immediatePrompts.size();
        return {std::move(next), remaining, true, released};
    }
    if (queuedPrompts.isEmpty())
        return ACPPromptDrain::unchanged();
    if (outcome == ACPTurnOutcome::completed) {
        const QList<ACPPendingPrompt> all = std::exchange(queuedPrompts, {});
        QList<QUuid> released;
        for (const ACPPendingPrompt &prompt : all) {
            if (prompt.messageID)
                released.append(*prompt.messageID);
        }
        return {combining(all), 0, true, released};
    }
    queuedPrompts.clear();
    return {std::nullopt, 0, true, {}};
}

std::optional<ACPPendingPrompt>
ACPPromptSteeringCoordinator::combining(const QList<ACPPendingPrompt> &prompts)
{
    if (prompts.isEmpty())
        return std::nullopt;
    if (prompts.size() == 1)
        return prompts.front();
    QStringList texts;
    ACPPendingPrompt combined;
    combined.messageID = prompts.front().messageID;
    for (const ACPPendingPrompt &prompt : prompts) {
        if (!prompt.text.isEmpty())
            texts.append(prompt.text);
        combined.attachments.append(prompt.attachments);
    }
    combined.text = texts.join(QStringLiteral("\n\n"));
    return combined;
}

bool ACPPromptSteeringCoordinator::isCancelledSteeringReplacement(
    qint64 requestID, const std::optional<QString> &stopReason,
    const QString &cancelledStopReason) const
{
    if (stopReason != cancelledStopReason || activeRequestIDs.size() <= 1)
        return false;
    const qint64 newest = *std::max_element(activeRequestIDs.begin(), activeRequestIDs.end());
    return requestID != newest;
}

} // namespace kestrune
