#pragma once

#include "agent/agentnativesessionkey.h"
#include "core/jsonreader.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrune {

// One stretch of a conversation that ran in one provider session: which provider, its native
// session once known, the directory it began in, whether it can still be continued, its saved
// transcript, and the handoff it began with.
struct AgentConversationSegment
{
    QUuid id;
    std::optional<QString> providerID;
    std::optional<AgentNativeSessionKey> nativeKey; // never changes once bound
    std::optional<QString> legacyNativeID;
    QString originalWorkingDirectory;
    bool canContinueNatively = false;
    QUuid transcriptID;
    // Empty, or the native history item behind each saved message, in message order.
    QStringList sourceItemIDs;
    std::optional<QString> refreshCheckpoint;
    std::optional<QString> handoffBoundary;
    QList<QUuid> recoveryTranscriptIDs;
    std::optional<QUuid> handoffOperationID;
    std::optional<QString> pendingHandoffContext; // not yet confirmed as delivered
    std::optional<QString> handoffContext;
    std::optional<bool> startsFreshChat;

    static JsonResult<AgentConversationSegment> fromJson(const QJsonValue &value,
                                                         const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentConversationSegment &) const = default;
};

} // namespace kestrune
