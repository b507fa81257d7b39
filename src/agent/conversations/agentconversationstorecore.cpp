#include "agent/conversations/agentconversationstorecore.h"

#include "agent/conversations/agentcheckoutidentity.h"
#include "agent/conversations/agentconversationmigrationmap.h"
#include "agent/conversations/agentconversationstoragelayout.h"
#include "core/graphemes.h"
#include "core/uuidcoding.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace kestrune {

namespace Layout = AgentConversationStorageLayout;

AgentConversationStoreCore::AgentConversationStoreCore(
    QString storageRoot, std::shared_ptr<AgentConversationFiles> files, Clock clock,
    std::chrono::milliseconds lockWait)
    : m_legacyRoot(std::move(storageRoot))
    , m_root(m_legacyRoot + u'/' + Layout::folderName())
    , m_files(std::move(files))
    , m_clock(std::move(clock))
    , m_lockWait(lockWait)
{}

void AgentConversationStoreCore::close()
{
    m_records.reset();
    m_writerLock.reset();
    m_presenceLock.reset();
    m_isClosed = true;
}

QString AgentConversationStoreCore::folder(const QUuid &conversationID) const
{
    const auto name = m_folderNames.constFind(conversationID);
    return m_root + u'/'
        + (name != m_folderNames.cend() ? *name : UUIDCoding::string(conversationID));
}

QDateTime AgentConversationStoreCore::now() const
{
    return QDateTime::fromSecsSinceEpoch(m_clock().toSecsSinceEpoch(), Qt::UTC);
}

QString AgentConversationStoreCore::fingerprint(const QByteArray &bytes)
{
    return AgentConversationFiles::contentRevision(bytes);
}

// The operation frame.

AgentConversationResult<AgentConversationStoreCore::Operation>
AgentConversationStoreCore::beginOperation(bool readOnly)
{
    if (m_isClosed)
        return std::unexpected(AgentConversationStoreError{AgentConversationStoreError::Closed{}});
    if (m_operationDepth > 0) {
        ++m_operationDepth;
        return Operation(this);
    }
    if (!m_writerLock) {
        if (auto made = m_files.base().createDirectory(m_root); !made)
            return std::unexpected(made.error());
        AgentConversationResult<FileLock> lock
            = FileLock::open(m_root + u'/' + Layout::writerLockFileName());
        if (!lock)
            return std::unexpected(lock.error());
        m_writerLock.emplace(std::move(*lock));
    }
    const auto wait = m_lockWasUnavailable ? std::chrono::milliseconds(0) : m_lockWait;
    if (m_writerLock->lock(FileLock::Mode::exclusive, wait)) {
        m_lockWasUnavailable = false;
        if (m_unlockedRecordsSignature) {
            m_unlockedRecordsSignature.reset();
            m_records.reset();
        }
        const std::optional<QByteArray> generation = readGeneration();
        if (generation != m_loadedGeneration) {
            m_records.reset();
            m_loadedGeneration = generation;
        }
        m_mutationsAtOperationStart = m_files.mutations();
        m_operationDepth = 1;
        return Operation(this);
    }

    m_lockWasUnavailable = true;
    if (!readOnly)
        return std::unexpected(AgentConversationStoreError{AgentConversationStoreError::Busy{}});
    m_isReadingUnlocked = true;
    m_loadedGeneration.reset();
    const std::optional<QString> signature = unlockedSignature();
    if (!signature || !m_unlockedRecordsSignature || *signature != *m_unlockedRecordsSignature)
        m_records.reset();
    m_unlockedRecordsSignature = signature;
    m_operationDepth = 1;
    return Operation(this);
}

void AgentConversationStoreCore::endOperation()
{
    if (--m_operationDepth > 0)
        return;
    if (m_isReadingUnlocked) {
        m_isReadingUnlocked = false;
        return;
    }
    if (m_files.mutations() != m_mutationsAtOperationStart)
        publishGeneration();
    if (m_writerLock)
        m_writerLock->unlock();
}

std::optional<QByteArray> AgentConversationStoreCore::readGeneration()
{
    const QString path = m_root + u'/' + Layout::generationFileName();
    if (!m_files.base().exists(path))
        return std::nullopt;
    AgentConversationResult<QByteArray> bytes = m_files.base().read(path);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

void AgentConversationStoreCore::publishGeneration()
{
    const QByteArray generation = UUIDCoding::string(QUuid::createUuid()).toLatin1();
    const QString path = m_root + u'/' + Layout::generationFileName();
    if (m_files.base().write(generation, path)) {
        m_loadedGeneration = generation;
        return;
    }
    // Forget everything, so this store and every other one reloads.
    m_loadedGeneration.reset();
    m_records.reset();
    if (m_files.base().exists(path)) {
        if (auto removed = m_files.base().remove(path); !removed)
            recordMaintenanceIssue(removed.error());
    }
}

AgentConversationResult<void> AgentConversationStoreCore::open()
{
    if (m_isClosed)
        return std::unexpected(AgentConversationStoreError{AgentConversationStoreError::Closed{}});
    if (!m_presenceLock && !m_isReadingUnlocked) {
        AgentConversationResult<FileLock> lock
            = FileLock::open(m_root + u'/' + Layout::presenceLockFileName());
        if (!lock)
            return std::unexpected(lock.error());
        // Alone with the folder: what an earlier process left half done can go.
        if (lock->lock(FileLock::Mode::exclusive, std::chrono::milliseconds(0)))
            removeAbandonedStagingFolders();
        if (!lock->lock(FileLock::Mode::shared, m_lockWait)) {
            return std::unexpected(
                AgentConversationStoreError{AgentConversationStoreError::Busy{}});
        }
        m_presenceLock.emplace(std::move(*lock));
    }
    if (m_records)
        return {};

    AgentConversationResult<QHash<QUuid, AgentConversation>> records = loadRecords();
    if (!records)
        return std::unexpected(records.error());

    AgentConversationMigrationMap migration;
    const QString migrationPath = m_root + u'/' + Layout::migrationFileName();
    if (m_files.exists(migrationPath)) {
        const AgentConversationResult<QByteArray> bytes = m_files.read(migrationPath);
        if (!bytes)
            return std::unexpected(bytes.error());
        JsonResult<AgentConversationMigrationMap> map
            = JsonReader::decode<AgentConversationMigrationMap>(*bytes);
        if (!map)
            return std::unexpected(map.error());
        migration = std::move(*map);
    }
    m_records = std::move(*records);
    m_migratedWorktrees = QSet<QString>(migration.completedWorktrees.cbegin(),
                                        migration.completedWorktrees.cend());
    return {};
}

AgentConversationResult<QHash<QUuid, AgentConversation>> AgentConversationStoreCore::loadRecords()
{
    const AgentConversationResult<QStringList> entries = m_files.children(m_root);
    if (!entries)
        return std::unexpected(entries.error());
    QHash<QUuid, AgentConversation> records;
    m_folderNames.clear();
    for (const QString &entry : *entries) {
        const QString name = QFileInfo(entry).fileName();
        const std::optional<QUuid> id = UUIDCoding::uuid(name);
        if (!id)
            continue;
        const QString recordPath = entry + u'/' + Layout::recordFileName();
        std::optional<AgentConversationFailure> damage;
        if (!m_files.exists(recordPath)) {
            damage = AgentConversationStoreError::invalidAsset(recordPath);
        } else if (const auto bytes = m_files.read(recordPath); !bytes) {
            // An oversized file or one that is unsafe to open (a link, not a regular file) is
            // damage; anything else (a file changing under the read, an I/O error) may pass.
            const auto *store = bytes.error().as<AgentConversationStoreError>();
            const auto *attachment = bytes.error().as<AgentAttachmentStoreError>();
            if (!(store && store->is<AgentConversationStoreError::InvalidAsset>())
                && !(attachment && attachment->is<AgentAttachmentStoreError::TooLarge>()))
                return std::unexpected(bytes.error());
            damage = bytes.error();
        } else if (auto record = Layout::decodeEnvelope(*bytes); !record) {
            if (record.error().storeError<AgentConversationStoreError::FutureSchema>())
                return std::unexpected(record.error());
            damage = record.error();
        } else if (record->id != *id) {
            damage = AgentConversationStoreError::invalidAsset(entry);
        } else {
            if (record->isArchived && !record->archivedAt)
                record->archivedAt = record->updatedAt;
            if (name != UUIDCoding::string(*id))
                m_folderNames.insert(*id, name);
            else
                m_folderNames.remove(*id);
            records.insert(*id, std::move(*record));
        }
        if (damage) {
            recordMaintenanceIssue(*damage);
            if (!m_isReadingUnlocked)
                quarantine(entry);
        }
    }
    return records;
}

void AgentConversationStoreCore::removeAbandonedStagingFolders()
{
    const AgentConversationResult<QStringList> entries = m_files.children(m_root);
    if (!entries)
        return;
    for (const QString &entry : *entries) {
        if (!QFileInfo(entry).fileName().startsWith(u".staging-"))
            continue;
        if (auto removed = m_files.remove(entry); !removed)
            recordMaintenanceIssue(removed.error());
    }
}

void AgentConversationStoreCore::quarantine(const QString &path)
{
    const QString name = QStringLiteral(".quarantine-") + QFileInfo(path).fileName() + u'-'
        + UUIDCoding::string(QUuid::createUuid());
    if (auto moved = m_files.move(path, m_root + u'/' + name); !moved)
        recordMaintenanceIssue(moved.error());
}

void AgentConversationStoreCore::recordMaintenanceIssue(const AgentConversationFailure &failure)
{
    m_maintenanceIssues.append(failure.description());
    while (m_maintenanceIssues.size() > maintenanceIssueCapacity)
        m_maintenanceIssues.removeFirst();
}

std::optional<QString> AgentConversationStoreCore::unlockedSignature()
{
    AgentConversationResult<QStringList> entries = m_files.children(m_root);
    if (!entries)
        return std::nullopt;
    QStringList names;
    for (const QString &entry : *entries)
        names.append(QFileInfo(entry).fileName());
    std::sort(names.begin(), names.end());
    QStringList items;
    for (const QString &name : names) {
        QString tracked;
        if (UUIDCoding::uuid(name))
            tracked = m_root + u'/' + name + u'/' + Layout::recordFileName();
        else if (name == Layout::groupsFileName() || name == Layout::migrationFileName())
            tracked = m_root + u'/' + name;
        else
            continue;
        const std::optional<QString> signature = m_files.modificationSignature(tracked);
        if (!signature)
            return std::nullopt;
        items.append(name + u'=' + *signature);
    }
    return items.join(u';');
}

// Reads.

AgentConversationResult<AgentConversation> AgentConversationStoreCore::lookUp(const QUuid &id)
{
    if (auto opened = open(); !opened)
        return std::unexpected(opened.error());
    const auto found = m_records->constFind(id);
    if (found == m_records->cend()) {
        return std::unexpected(
            AgentConversationStoreError{AgentConversationStoreError::MissingConversation{id}});
    }
    return *found;
}

void AgentConversationStoreCore::cache(const AgentConversation &record)
{
    if (m_records)
        m_records->insert(record.id, record);
}

AgentConversationResult<QList<AgentConversation>>
AgentConversationStoreCore::conversations(const std::optional<QString> &worktreeID)
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    if (auto opened = open(); !opened)
        return std::unexpected(opened.error());
    QList<AgentConversation> list;
    for (const AgentConversation &record : std::as_const(*m_records)) {
        if (!worktreeID || record.worktreeID == *worktreeID)
            list.append(record);
    }
    std::sort(list.begin(), list.end(), AgentConversation::isOrderedBefore);
    return list;
}

AgentConversationResult<AgentConversation>
AgentConversationStoreCore::conversation(const QUuid &id)
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    return lookUp(id);
}

// Revision-guarded updates.

AgentConversationResult<AgentConversation> AgentConversationStoreCore::writeRecord(
    AgentConversation record)
{
    const AgentConversationResult<QByteArray> payload
        = Layout::boundedPayload(Layout::envelope(record));
    if (!payload)
        return std::unexpected(payload.error());
    const QString path = folder(record.id) + u'/' + Layout::recordFileName();
    const AgentConversationResult<void> written = m_files.write(*payload, path);
    if (!written) {
        // The write may have landed although it reported a failure.
        const AgentConversationResult<QByteArray> onDisk = m_files.base().read(path);
        if (!onDisk || *onDisk != *payload) {
            m_records.reset();
            return std::unexpected(written.error());
        }
    }
    cache(record);
    return record;
}

AgentConversationResult<AgentConversation>
AgentConversationStoreCore::update(const QUuid &id, quint64 expectedRevision,
                                   const Mutation &mutation)
{
    AgentConversationResult<AgentConversation> record = lookUp(id);
    if (!record)
        return record;
    if (record->revision != expectedRevision) {
        return std::unexpected(AgentConversationStoreError{
            AgentConversationStoreError::StaleRevision{expectedRevision, record->revision}});
    }
    // The stored revision can go no higher; such a record is damaged, not a reason to crash.
    if (record->revision >= quint64(std::numeric_limits<qint64>::max())) {
        return std::unexpected(AgentConversationStoreError::invalidAsset(
            folder(id) + u'/' + Layout::recordFileName()));
    }
    if (auto changed = mutation(*record); !changed)
        return std::unexpected(changed.error());
    record->revision += 1;
    record->updatedAt = now();
    return writeRecord(std::move(*record));
}

AgentConversationResult<std::optional<AgentConversation>>
AgentConversationStoreCore::titleChange(const QUuid &id, quint64 expectedRevision,
                                        const std::function<bool(AgentConversation &)> &accepts)
{
    auto operation = beginOperation(false);
    if (!operation)
        return std::unexpected(operation.error());
    AgentConversationResult<AgentConversation> record = lookUp(id);
    if (!record)
        return std::unexpected(record.error());
    if (record->revision != expectedRevision) {
        return std::unexpected(AgentConversationStoreError{
            AgentConversationStoreError::StaleRevision{expectedRevision, record->revision}});
    }
    AgentConversation changed = *record;
    if (!accepts(changed))
        return std::optional<AgentConversation>();
    AgentConversationResult<AgentConversation> written
        = update(id, expectedRevision, [&](AgentConversation &copy) {
              copy = changed;
              return AgentConversationResult<void>();
          });
    if (!written)
        return std::unexpected(written.error());
    return std::optional<AgentConversation>(std::move(*written));
}

namespace {

using TitleState = AgentConversation::TitleGenerationState;

// A generated title: trimmed, not empty, at most 120 characters and on one line.
std::optional<QString> acceptableTitle(const QString &title, qsizetype limit)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || Graphemes::count(trimmed) > limit)
        return std::nullopt;
    for (const char16_t lineBreak : u"\n\v\f\r\u0085\u2028\u2029") {
        if (lineBreak && trimmed.contains(QChar(lineBreak)))
            return std::nullopt;
    }
    return trimmed;
}

} // namespace

AgentConversationResult<AgentConversation>
AgentConversationStoreCore::rename(const QUuid &id, const QString &title, quint64 expectedRevision)
{
    auto changed = titleChange(id, expectedRevision, [&](AgentConversation &record) {
        record.title = Graphemes::prefix(title, titleLimit);
        record.titleGenerationState = TitleState::manual;
        return true;
    });
    if (!changed)
        return std::unexpected(changed.error());
    return std::move(**changed);
}

AgentConversationResult<std::optional<AgentConversation>>
AgentConversationStoreCore::requestTitleGeneration(const QUuid &id, quint64 expectedRevision)
{
    return titleChange(id, expectedRevision, [](AgentConversation &record) {
        if (record.isArchived || !record.titleGenerationState
            || record.titleGenerationState == TitleState::generated
            || record.titleGenerationState == TitleState::manual
            || (record.titleAttempts && *record.titleAttempts > 4))
            return false;
        record.titleGenerationState = TitleState::requested;
        return true;
    });
}

AgentConversationResult<std::optional<AgentConversation>>
AgentConversationStoreCore::finishTitleGeneration(const QUuid &id, const QString &title,
                                                  quint64 expectedRevision)
{
    return titleChange(id, expectedRevision, [&](AgentConversation &record) {
        const std::optional<QString> accepted = acceptableTitle(title, titleLimit);
        if (record.isArchived || record.titleGenerationState != TitleState::requested
            || !accepted)
            return false;
        record.title = *accepted;
        record.titleGenerationState = TitleState::generated;
        return true;
    });
}

AgentConversationResult<std::optional<AgentConversation>>
AgentConversationStoreCore::abandonTitleGeneration(const QUuid &id, quint64 expectedRevision)
{
    return titleChange(id, expectedRevision, [](AgentConversation &record) {
        if (record.isArchived || record.titleGenerationState != TitleState::requested)
            return false;
        record.titleGenerationState = TitleState::eligible;
        record.titleAttempts = record.titleAttempts.value_or(0) + 1;
        return true;
    });
}

AgentConversationResult<std::optional<AgentConversation>>
AgentConversationStoreCore::finishTitleRefresh(const QUuid &id, const QString &title,
                                               quint64 expectedRevision)
{
    return titleChange(id, expectedRevision, [&](AgentConversation &record) {
        const std::optional<QString> accepted = acceptableTitle(title, titleLimit);
        if (record.isArchived || record.titleGenerationState != TitleState::generated
            || record.autoTitleRefreshes.value_or(0) >= 2 || !accepted)
            return false;
        if (AgentConversation::titleFingerprint(*accepted)
            != AgentConversation::titleFingerprint(record.title))
            record.title = *accepted;
        record.autoTitleRefreshes = record.autoTitleRefreshes.value_or(0) + 1;
        return true;
    });
}

// Checkout identity.

AgentConversationResult<AgentConversationStoreCore::WorktreeAvailability>
AgentConversationStoreCore::worktreeAvailability(const QUuid &id)
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    const AgentConversationResult<AgentConversation> record = lookUp(id);
    if (!record)
        return std::unexpected(record.error());
    if (!record->worktreeID.startsWith(u'/'))
        return WorktreeAvailability::notCheckoutBound;
    const AgentConversationResult<QString> identity
        = AgentCheckoutIdentity::of(m_files, record->worktreeID);
    if (!identity) {
        if (identity.error().posixCode() == ENOENT)
            return WorktreeAvailability::missing;
        return std::unexpected(identity.error());
    }
    if (!record->worktreeIdentity)
        return WorktreeAvailability::unverified;
    return AgentCheckoutIdentity::inodeComponents(*identity)
            == AgentCheckoutIdentity::inodeComponents(*record->worktreeIdentity)
        ? WorktreeAvailability::available
        : WorktreeAvailability::changed;
}

} // namespace kestrune
