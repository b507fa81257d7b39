#include "agent/agentsessionstate.h"

#include "agent/runtime/agenthistoryentry.h"
#include "agent/sessionstate/agentmessagedetailstore.h"
#include "agent/sessionstate/agentsessionhistorycatalog.h"
#include "agent/sessionstate/sessionstatefile.h"
#include "core/filestorage.h"
#include "core/serialqueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace kestrune {

static constexpr qsizetype nativeHistoryLimit = 50;

static QString resolvedRoot(const QString &root)
{
    return root.isEmpty() ? AgentSessionState::storageDirectory() : root;
}

static QString historyStem(const QString &root, const QString &key,
                           const QString &storageNamespace)
{
    return AgentSessionState::historyDirectory(root) + u'/'
        + AgentSessionState::fileStem(AgentSessionState::storageID(key, storageNamespace));
}

static QString catalogFile(const QString &root, const QString &key,
                           const QString &storageNamespace)
{
    return historyStem(root, key, storageNamespace) + u"_history_index.json";
}

static QString snapshotFolder(const QString &root, const QString &key,
                              const QString &storageNamespace)
{
    return historyStem(root, key, storageNamespace) + u"_history_sessions";
}

static QString snapshotFile(const QString &folder, const QString &sessionID)
{
    return folder + u'/' + AgentSessionState::historySessionFileName(sessionID) + u".json";
}

// The older single-file history, which only the legacy conversion reads.
static bool hasLegacyHistory(const QString &root, const QString &key,
                             const QString &storageNamespace)
{
    return FileStorage::exists(historyStem(root, key, storageNamespace) + u"_history.json");
}

QString AgentSessionState::historyDirectory(const QString &root)
{
    const QString directory = resolvedRoot(root) + u"/history";
    QDir().mkpath(directory);
    return directory;
}

QString AgentSessionState::historySessionFileName(const QString &sessionID)
{
    // The same file-name rule as detail ids.
    return AgentMessageDetailStore::safeDetailID(sessionID);
}

AgentHistoryEntry AgentSessionState::toHistoryEntry() const
{
    return {sessionID, displayLabel(), int(messages.size()), lastActivityDate, std::nullopt};
}

// Keeps one item per session id: the later one by date (the first met on equal dates), which
// takes the other's provenance and source title where it has none.
template<typename Item>
static QList<Item> mergedBySession(const QList<Item> &items)
{
    QList<Item> merged;
    QHash<QString, qsizetype> positions;
    for (const Item &arriving : items) {
        const auto found = positions.constFind(arriving.sessionID);
        if (found == positions.cend()) {
            positions.insert(arriving.sessionID, merged.size());
            merged.append(arriving);
            continue;
        }
        Item &kept = merged[*found];
        if (kept.lastActivityDate >= arriving.lastActivityDate) {
            if (!kept.importProvenance)
                kept.importProvenance = arriving.importProvenance;
            if (!kept.sourceTitle)
                kept.sourceTitle = arriving.sourceTitle;
            continue;
        }
        Item winner = arriving;
        if (!winner.importProvenance)
            winner.importProvenance = kept.importProvenance;
        if (!winner.sourceTitle)
            winner.sourceTitle = kept.sourceTitle;
        kept = std::move(winner);
    }
    return merged;
}

// Latest first (equal dates by session id), imported items first, native items capped.
template<typename Item>
static QList<Item> normalized(const QList<Item> &items)
{
    QList<Item> merged = mergedBySession(items);
    std::ranges::stable_sort(merged, [](const Item &a, const Item &b) {
        if (a.lastActivityDate != b.lastActivityDate)
            return a.lastActivityDate > b.lastActivityDate;
        return a.sessionID < b.sessionID;
    });
    QList<Item> result;
    QList<Item> native;
    for (Item &item : merged) {
        if (item.importProvenance)
            result.append(std::move(item));
        else if (native.size() < nativeHistoryLimit)
            native.append(std::move(item));
    }
    return result + native;
}

QList<AgentSessionHistoryRecord>
AgentSessionState::normalizedRecords(const QList<AgentSessionHistoryRecord> &records)
{
    return normalized(records);
}

QList<AgentSessionState>
AgentSessionState::normalizedHistory(const QList<AgentSessionState> &states)
{
    return normalized(states);
}

std::optional<AgentSessionHistoryCatalog>
AgentSessionState::readHistoryCatalog(const QString &root, const QString &key,
                                      const QString &storageNamespace)
{
    std::optional<AgentSessionHistoryCatalog> catalog = SessionStateFile::read<
        AgentSessionHistoryCatalog>(catalogFile(resolvedRoot(root), key, storageNamespace));
    if (!catalog || catalog->schemaVersion != AgentSessionHistoryCatalog::currentSchemaVersion)
        return std::nullopt;
    return catalog;
}

std::expected<void, FileSystemError>
AgentSessionState::writeHistoryCatalog(const QList<AgentSessionHistoryRecord> &records,
                                       const QString &key, const QString &storageNamespace,
                                       const QString &root)
{
    const AgentSessionHistoryCatalog catalog{AgentSessionHistoryCatalog::currentSchemaVersion,
                                             normalizedRecords(records)};
    return FileStorage::writeAtomically(
        catalogFile(resolvedRoot(root), key, storageNamespace),
        QJsonDocument(catalog.toJson()).toJson(QJsonDocument::Compact));
}

void AgentSessionState::removeStaleHistorySnapshots(
    const QList<AgentSessionHistoryRecord> &keeping, const QString &key,
    const QString &storageNamespace, const QString &root)
{
    QSet<QString> wanted;
    for (const AgentSessionHistoryRecord &record : keeping)
        wanted.insert(historySessionFileName(record.sessionID) + u".json");
    const QDir folder(snapshotFolder(resolvedRoot(root), key, storageNamespace));
    if (!folder.exists())
        return;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.suffix() == u"json" && !wanted.contains(entry.fileName()))
            QFile::remove(entry.filePath());
    }
}

QList<AgentSessionState> AgentSessionState::loadHistorySnapshots(const QString &key,
                                                                 const QString &storageNamespace,
                                                                 const QString &root)
{
    QList<AgentSessionState> states;
    const QDir folder(snapshotFolder(resolvedRoot(root), key, storageNamespace));
    if (!folder.exists())
        return states;
    const QFileInfoList entries
        = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != u"json")
            continue;
        if (auto state = SessionStateFile::read<AgentSessionState>(entry.filePath()))
            states.append(std::move(*state));
    }
    return states;
}

void AgentSessionState::writeHistorySession(const AgentSessionState &state,
                                            const QList<AgentSessionHistoryRecord> &records,
                                            const QString &key, const QString &storageNamespace,
                                            const QString &root)
{
    const QString storageRoot = resolvedRoot(root);
    const AgentSessionState externalized = state.externalizedDetails(key, storageNamespace,
                                                                     false);
    const QString folder = snapshotFolder(storageRoot, key, storageNamespace);
    const auto existing = std::ranges::find(records, state.sessionID,
                                            &AgentSessionHistoryRecord::sessionID);
    AgentSessionHistoryRecord record = AgentSessionHistoryRecord::fromState(state);
    if (!record.importProvenance && existing != records.cend())
        record.importProvenance = existing->importProvenance;
    if (!record.sourceTitle && existing != records.cend())
        record.sourceTitle = existing->sourceTitle;

    if (!QDir().mkpath(folder)
        || !SessionStateFile::write(snapshotFile(folder, state.sessionID), externalized))
        return;
    QList<AgentSessionHistoryRecord> updated;
    for (const AgentSessionHistoryRecord &other : records) {
        if (other.sessionID != state.sessionID)
            updated.append(other);
    }
    updated.append(std::move(record));
    updated = normalizedRecords(updated);
    if (!writeHistoryCatalog(updated, key, storageNamespace, storageRoot))
        return;
    removeStaleHistorySnapshots(updated, key, storageNamespace, storageRoot);
}

void AgentSessionState::writeHistoryArtifacts(const QList<AgentSessionState> &states,
                                              const QString &key,
                                              const QString &storageNamespace,
                                              const QString &root)
{
    const QString storageRoot = resolvedRoot(root);
    const QList<AgentSessionState> history = normalizedHistory(states);
    const QString folder = snapshotFolder(storageRoot, key, storageNamespace);
    if (!QDir().mkpath(folder))
        return;
    QList<AgentSessionHistoryRecord> records;
    for (const AgentSessionState &state : history) {
        const AgentSessionState externalized
            = state.externalizedDetails(key, storageNamespace, false);
        if (!SessionStateFile::write(snapshotFile(folder, state.sessionID), externalized))
            return;
        records.append(AgentSessionHistoryRecord::fromState(state));
    }
    if (!writeHistoryCatalog(records, key, storageNamespace, storageRoot))
        return;
    removeStaleHistorySnapshots(records, key, storageNamespace, storageRoot);
    QFile::remove(historyStem(storageRoot, key, storageNamespace) + u"_history.json");
}

void AgentSessionState::saveToHistoryUnlocked(const QString &key,
                                              const QString &storageNamespace) const
{
    const QString root = storageDirectory();
    if (const auto catalog = readHistoryCatalog(root, key, storageNamespace)) {
        writeHistorySession(*this, catalog->sessions, key, storageNamespace, root);
        return;
    }
    // The older single-file history is left for its conversion, never overwritten here.
    if (hasLegacyHistory(root, key, storageNamespace))
        return;
    QList<AgentSessionState> states = loadHistorySnapshots(key, storageNamespace, root);
    states.removeIf([this](const AgentSessionState &s) { return s.sessionID == sessionID; });
    states.append(*this);
    writeHistoryArtifacts(states, key, storageNamespace, root);
}

QList<AgentSessionHistoryRecord>
AgentSessionState::loadHistoryCatalogUnlocked(const QString &key,
                                              const QString &storageNamespace,
                                              const QString &root)
{
    const QString storageRoot = resolvedRoot(root);
    if (const auto catalog = readHistoryCatalog(storageRoot, key, storageNamespace))
        return normalizedRecords(catalog->sessions);
    if (hasLegacyHistory(storageRoot, key, storageNamespace))
        return {};
    const QList<AgentSessionState> snapshots
        = loadHistorySnapshots(key, storageNamespace, storageRoot);
    if (snapshots.isEmpty())
        return {};
    const QList<AgentSessionState> history = normalizedHistory(snapshots);
    writeHistoryArtifacts(history, key, storageNamespace, storageRoot);
    QList<AgentSessionHistoryRecord> records;
    for (const AgentSessionState &state : history)
        records.append(AgentSessionHistoryRecord::fromState(state));
    return records;
}

std::optional<AgentSessionState>
AgentSessionState::loadHistorySessionUnlocked(const QString &sessionID, const QString &key,
                                              const QString &storageNamespace,
                                              const QString &root)
{
    return SessionStateFile::read<AgentSessionState>(
        snapshotFile(snapshotFolder(resolvedRoot(root), key, storageNamespace), sessionID));
}

void AgentSessionState::saveToHistory(const QString &key, const QString &storageNamespace) const
{
    persistenceQueue().run([state = *this, key, storageNamespace] {
        state.saveToHistoryUnlocked(key, storageNamespace);
    });
}

QFuture<void> AgentSessionState::saveToHistoryAsync(const QString &key,
                                                    const QString &storageNamespace) const
{
    return persistenceQueue().submit([state = *this, key, storageNamespace] {
        state.saveToHistoryUnlocked(key, storageNamespace);
    });
}

QList<AgentSessionHistoryRecord> AgentSessionState::loadHistoryCatalog(
    const QString &key, const QString &storageNamespace, const QString &storageRoot)
{
    const QString root = resolvedRoot(storageRoot);
    return persistenceQueue().run([key, storageNamespace, root] {
        return loadHistoryCatalogUnlocked(key, storageNamespace, root);
    });
}

QFuture<QList<AgentSessionHistoryRecord>>
AgentSessionState::loadHistoryCatalogAsync(const QString &key, const QString &storageNamespace)
{
    const QString root = storageDirectory();
    return persistenceQueue().submit([key, storageNamespace, root] {
        return loadHistoryCatalogUnlocked(key, storageNamespace, root);
    });
}

static QList<AgentSessionState> loadWholeHistory(const QString &key,
                                                 const QString &storageNamespace)
{
    const QString root = AgentSessionState::storageDirectory();
    QList<AgentSessionState> states;
    for (const AgentSessionHistoryRecord &record :
         AgentSessionState::loadHistoryCatalogUnlocked(key, storageNamespace, root)) {
        if (auto state = AgentSessionState::loadHistorySessionUnlocked(record.sessionID, key,
                                                                       storageNamespace, root))
            states.append(std::move(*state));
    }
    return states;
}

QList<AgentSessionState> AgentSessionState::loadHistory(const QString &key,
                                                        const QString &storageNamespace)
{
    return persistenceQueue().run(
        [key, storageNamespace] { return loadWholeHistory(key, storageNamespace); });
}

QFuture<QList<AgentSessionState>> AgentSessionState::loadHistoryAsync(
    const QString &key, const QString &storageNamespace)
{
    return persistenceQueue().submit(
        [key, storageNamespace] { return loadWholeHistory(key, storageNamespace); });
}

std::optional<AgentSessionState>
AgentSessionState::loadHistorySession(const QString &sessionID, const QString &key,
                                      const QString &storageNamespace,
                                      const QString &storageRoot)
{
    const QString root = resolvedRoot(storageRoot);
    return persistenceQueue().run([sessionID, key, storageNamespace, root] {
        return loadHistorySessionUnlocked(sessionID, key, storageNamespace, root);
    });
}

QFuture<std::optional<AgentSessionState>>
AgentSessionState::loadHistorySessionAsync(const QString &sessionID, const QString &key,
                                           const QString &storageNamespace)
{
    const QString root = storageDirectory();
    return persistenceQueue().submit([sessionID, key, storageNamespace, root] {
        return loadHistorySessionUnlocked(sessionID, key, storageNamespace, root);
    });
}

} // namespace kestrune
