#pragma once

#include "agent/agentattachment.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

// One user prompt waiting for its turn.
struct ACPPendingPrompt
{
    QString text; // as the session gave it, before preparation
    QList<AgentAttachment> attachments;
    std::optional<QUuid> messageID;

    bool operator==(const ACPPendingPrompt &) const = default;
};

enum class ACPTurnOutcome { completed, cancelled, failed };

// What draining the queues at a turn's end gave.
struct ACPPromptDrain
{
    std::optional<ACPPendingPrompt> prompt; // to send now
    qint64 remainingQueuedCount = 0;
    bool didChangeQueue = false; // the session is owed a queue update
    QList<QUuid> releasedMessageIDs;

    static ACPPromptDrain unchanged() { return {}; }
    bool operator==(const ACPPromptDrain &) const = default;
};

// The prompt requests in flight and the prompts waiting for the running turn. A plain value;
// the backend keeps it under its lock.
struct ACPPromptSteeringCoordinator
{
    QSet<qint64> activeRequestIDs;      // sent, unanswered, not interrupted
    QSet<qint64> interruptedRequestIDs; // answered later as interrupted
    QList<ACPPendingPrompt> queuedPrompts;    // first in, first out
    QList<ACPPendingPrompt> immediatePrompts; // send-next prompts, ahead of the queued ones
    bool terminalFailure = false; // the agent cancelled instead of steering; drop responses

    ACPPromptDrain drainAfterActivePromptCompleted(ACPTurnOutcome outcome);
    // Several prompts as one: non-empty texts joined by a blank line, attachments in order, the
    // first prompt's message id.
    static std::optional<ACPPendingPrompt> combining(const QList<ACPPendingPrompt> &prompts);
    // The agent cancelled an older active prompt rather than steering the newer one into it.
    bool isCancelledSteeringReplacement(qint64 requestID, const std::optional<QString> &stopReason,
                                        const QString &cancelledStopReason) const;

    bool operator==(const ACPPromptSteeringCoordinator &) const = default;
};

} // namespace kestrune
