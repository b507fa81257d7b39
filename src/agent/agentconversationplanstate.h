#pragma once

#include "core/jsonreader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

// The plan a conversation holds: its live text, its file and the revision of that file as last
// seen, the text last saved there, a summary, approval, and the conversation it came from.
// Replaced as a whole, never changed in place.
struct AgentConversationPlanState
{
    std::optional<QString> markdown;
    std::optional<QString> fileURL; // absolute path, written as a "file://" URL
    std::optional<QString> summary;
    bool approved = false;
    std::optional<QDateTime> lastModified;
    std::optional<QString> fileRevision;
    std::optional<QString> savedMarkdown;
    std::optional<QUuid> originConversationID;

    static JsonResult<AgentConversationPlanState> fromJson(const QJsonValue &value,
                                                           const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentConversationPlanState &) const = default;
};

} // namespace kestrune
