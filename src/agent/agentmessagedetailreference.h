#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QString>

namespace kestrune {

// Names one detail of a message (a tool call's full input and output, a long thinking text) that
// was moved out of the message into the session's side files.
struct AgentMessageDetailReference
{
    QString storageID;
    QString sessionID;
    QString messageID;
    QString detailID;

    static JsonResult<AgentMessageDetailReference> fromJson(const QJsonValue &value,
                                                            const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentMessageDetailReference &) const = default;
};

} // namespace kestrune
