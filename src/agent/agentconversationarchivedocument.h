#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

namespace kestrune {

// What the conversation store hands to the archive search index for one archived conversation.
struct AgentConversationArchiveDocument
{
    QUuid id;
    quint64 revision = 0;
    QString metadata; // the searchable metadata text
    QStringList transcripts; // absolute paths of the transcript files to index
};

} // namespace kestrune
