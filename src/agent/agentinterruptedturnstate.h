#pragma once

#include "agent/agentsessionstate.h"

#include "core/jsonreader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// A turn that was cut off before it finished and can be taken up again. The date is written with
// whole seconds.
struct AgentInterruptedTurnState
{
    QString sessionID;
    std::optional<QString> model;
    QList<AgentSessionState::SavedMessage> messages;
    QDateTime savedAt;

    static JsonResult<AgentInterruptedTurnState> fromJson(const QJsonValue &value,
                                                          const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentInterruptedTurnState &) const = default;
};

} // namespace kestrune
