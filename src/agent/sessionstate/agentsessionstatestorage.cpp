#include "agent/agentsessionstate.h"

#include "core/filestorage.h"
#include "core/kestrunedataroot.h"
#include "core/kestrunelogger.h"
#include "core/serialqueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>
#include <set>

namespace kestrune {

QString AgentSessionState::storageBundleIdentifier()
{
    // The logger's default subsystem is the application's bundle identifier.
    const QString identifier = KestruneLogger::defaultSubsystem().trimmed();
    return identifier.isEmpty() ? QStringLiteral("unknown.bundle") : identifier;
}

QString AgentSessionState::storageID(const QString &key, const QString &storageNamespace)
{
    return storageNamespace.isEmpty() ? key : key + u"__" + storageNamespace;
}

QString AgentSessionState::fileStem(const QString &storageID)
{
    QString stem = storageID;
    return stem.replace(u'/', u'_').replace(u':', u'_');
}

SerialQueue &AgentSessionState::persistenceQueue()
{
    static SerialQueue &queue
        = SerialQueue::processWide(QStringLiteral("net.kestrune.agent.session-state-persistence"));
    return queue;
}

static void copyRecursively(const QString &from, const QString &to)
{
    if (!QFileInfo(from).isDir()) {
        QFile::copy(from, to);
        return;
    }
    if (!QDir().mkpath(to))
        return;
    QDirIterator entries(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        copyRecursively(entry.filePath(), to + u'/' + entry.fileName());
    }
}

// Copies the state files, attachment folders and history folders that the older layout kept in
// `from` to `to`, each only where nothing of its name exists yet.
static void copyLegacySessionArtifacts(const QString &from, const QString &to)
{
    const QDir source(from);
    if (!source.exists())
        return;
    const QFileInfoList entries
        = source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const bool isFolder = entry.isDir();
        const bool qualifies = name.endsWith(u".json")
            || (isFolder
                && (name.endsWith(u"_attachments") || name.endsWith(u"_history_sessions")));
        const QString target = to + u'/' + name;
        if (!qualifies || FileStorage::exists(target))
            continue;
        if (!QDir().mkpath(to))
            continue;
        copyRecursively(entry.filePath(), target);
    }
}

// Once per process and storage folder.
static void migrateLegacyRootSessionFiles(const QString &sessionsRoot, const QString &directory)
{
    static std::mutex storageMigrationLock;
    static std::set<QString> migratedStorageDirectories;
    std::lock_guard lock(storageMigrationLock);
    if (!migratedStorageDirectories.insert(directory).second)
        return;
    copyLegacySessionArtifacts(sessionsRoot, directory);
    copyLegacySessionArtifacts(sessionsRoot + u"/history", directory + u"/history");
}

QString AgentSessionState::storageDirectory()
{
    const QString bundleFolder = fileStem(storageBundleIdentifier());
    const QString sessionsRoot = KestruneDataRoot::directory() + u"/sessions";
    const QString directory = sessionsRoot + u'/' + bundleFolder;
    QDir().mkpath(directory);
    migrateLegacyRootSessionFiles(sessionsRoot, directory);
    return directory;
}

void AgentSessionState::migrateFile(const QString &from, const QString &to)
{
    if (!FileStorage::exists(from) || FileStorage::exists(to))
        return;
    ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
}

void AgentSessionState::migrateLegacyFiles(const QString &key, const QString &storageNamespace)
{
    if (storageNamespace.isEmpty())
        return;
    persistenceQueue().run([key, storageNamespace] {
        const QString oldStem = fileStem(key);
        const QString newStem = fileStem(storageID(key, storageNamespace));
        const QString directory = storageDirectory();
        const QString history = directory + u"/history/";
        migrateFile(directory + u'/' + oldStem + u".json",
                    directory + u'/' + newStem + u".json");
        for (const char16_t *suffix :
             {u"_history.json", u"_history_index.json", u"_history_sessions"}) {
            migrateFile(history + oldStem + QStringView(suffix),
                        history + newStem + QStringView(suffix));
        }
    });
}

} // namespace kestrune
