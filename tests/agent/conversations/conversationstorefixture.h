#pragma once

#include "agent/agentconversation.h"
#include "agent/conversations/agentconversationdiskfiles.h"
#include "agent/conversations/agentconversationstoragelayout.h"
#include "agent/conversations/agentconversationstorecore.h"
#include "core/processlaunch.h"
#include "core/uuidcoding.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace kestrune::test {

// A storage root in a fresh temporary folder, stores on it with a fixed clock, and records
// written straight into the folder.
class ConversationStoreFolder
{
public:
    ConversationStoreFolder() : m_storageRoot(m_dir.path() + QStringLiteral("/ns")) {}

    QString storageRoot() const { return m_storageRoot; }
    QString root() const { return m_storageRoot + QStringLiteral("/conversations-v1"); }
    QString folder(const QUuid &id) const { return root() + u'/' + UUIDCoding::string(id); }
    QString temporaryPath() const { return m_dir.path(); }

    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);

    std::unique_ptr<AgentConversationStoreCore>
    store(std::chrono::milliseconds lockWait = std::chrono::seconds(10)) const
    {
        const QDateTime *time = &clock;
        return std::make_unique<AgentConversationStoreCore>(
            m_storageRoot, std::make_shared<AgentConversationDiskFiles>(m_storageRoot),
            [time] { return *time; }, lockWait);
    }

    static AgentConversation record(quint64 placement = 1,
                                    const QString &worktreeID = QStringLiteral("/work/tree"))
    {
        AgentConversation c;
        c.id = QUuid::createUuid();
        c.revision = 1;
        c.repositoryID = QStringLiteral("repo");
        c.worktreeID = worktreeID;
        c.title = QStringLiteral("Chat");
        c.createdAt = c.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        AgentConversation::Segment segment;
        segment.id = QUuid::createUuid();
        segment.originalWorkingDirectory = worktreeID;
        segment.transcriptID = QUuid::createUuid();
        c.segments = {segment};
        c.placement = placement;
        return c;
    }

    // Writes the record's folder and "record.json" (in `folderName` when given).
    void put(const AgentConversation &record, const QString &folderName = {}) const
    {
        const QString name = folderName.isEmpty() ? UUIDCoding::string(record.id) : folderName;
        writeFile(root() + u'/' + name + QStringLiteral("/record.json"),
                  QJsonDocument(AgentConversationStorageLayout::envelope(record)).toJson());
    }

    QStringList entries() const
    {
        return QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

private:
    QTemporaryDir m_dir;
    QString m_storageRoot;
};

// Runs a program to its end through the process layer; its standard output.
QByteArray runToEnd(const QString &program, const QStringList &arguments,
                    const QString &workingDirectory);

} // namespace kestrune::test
