#pragma once

#include <QByteArray>
#include <QString>

namespace kestrune {

// A file's bytes with the revision of the version they were read from.
struct AgentConversationFileSnapshot
{
    QByteArray data;
    QString revision;

    bool operator==(const AgentConversationFileSnapshot &) const = default;
};

} // namespace kestrune
