#pragma once

#include "core/jsonreader.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace kestrune {

// "migration.json": which older sessions became which conversations, which of those were
// deleted (never recreated), and the worktrees whose migration has finished. All three keys are
// required; a missing file is the empty map.
struct AgentConversationMigrationMap
{
    QMap<QString, QUuid> ids;
    QStringList deleted;
    QStringList completedWorktrees;

    static JsonResult<AgentConversationMigrationMap> fromJson(const QJsonValue &value,
                                                              const QString &path = {});
};

} // namespace kestrune
