#pragma once

#include "agent/agentconversation.h"
#include "agent/agentnativesessionkey.h"
#include "agent/agentsessionstate.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrune {

// What a new conversation is made from: its worktree and repository, its kind, the folder its
// provider session runs in, the provider and native session to bind, the first transcript's
// state with one source identity per message (or none), and its title.
struct AgentConversationCreation
{
    QString worktreeID;
    QString repositoryID;
    AgentConversation::Kind kind = AgentConversation::Kind::code;
    QString workingDirectory;
    std::optional<QString> providerID;
    std::optional<AgentNativeSessionKey> nativeKey;
    AgentSessionState state;
    std::optional<QString> title; // the state's display label when absent
    QStringList sourceItemIDs;
    std::optional<QUuid> conversationID; // a fresh one when absent
    bool generatesTitle = false;
};

} // namespace kestrune
