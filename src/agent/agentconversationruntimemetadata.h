#pragma once

#include "agent/agentattachment.h"
#include "agent/agentconversationplanstate.h"
#include "agent/agentnativesessionkey.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// The conversation-level settings of a live session, saved beside its transcript.
struct AgentConversationRuntimeMetadata
{
    QString draft;
    std::optional<QString> model;
    std::optional<QString> permissionMode;
    std::optional<AgentNativeSessionKey> nativeKey;
    QList<AgentAttachment> draftAttachments;
    std::optional<QString> effort;
    std::optional<QString> uiPermissionMode;
    std::optional<AgentConversationPlanState> planState;

    // The plan state comes before the UI permission mode here, unlike the fields.
    AgentConversationRuntimeMetadata(QString draft, std::optional<QString> model,
                                     std::optional<QString> permissionMode,
                                     std::optional<AgentNativeSessionKey> nativeKey,
                                     QList<AgentAttachment> draftAttachments,
                                     std::optional<QString> effort,
                                     std::optional<AgentConversationPlanState> planState,
                                     std::optional<QString> uiPermissionMode)
        : draft(std::move(draft))
        , model(std::move(model))
        , permissionMode(std::move(permissionMode))
        , nativeKey(std::move(nativeKey))
        , draftAttachments(std::move(draftAttachments))
        , effort(std::move(effort))
        , uiPermissionMode(std::move(uiPermissionMode))
        , planState(std::move(planState))
    {}
};

} // namespace kestrune
