#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrune {

// One native session in a backend's recent-session list; identified by `id`.
struct AgentHistoryEntry
{
    QString id;
    QString summary;
    int messageCount = 0;
    QDateTime modified;
    std::optional<QString> gitBranch;

    bool operator==(const AgentHistoryEntry &) const = default;
};

} // namespace kestrune
