#pragma once

#include "agent/agentsessionstate.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// A turn that was cut off before it finished and can be taken up again.
struct AgentInterruptedTurnState
{
    QString sessionID;
    std::optional<QString> model;
    QList<AgentSessionState::SavedMessage> messages;
    QDateTime savedAt;

    bool operator==(const AgentInterruptedTurnState &) const = default;
};

} // namespace kestrune
