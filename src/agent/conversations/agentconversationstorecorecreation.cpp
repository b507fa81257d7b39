// Making a conversation: assembled in a staging folder and moved into place by one rename.

#include "agent/conversations/agentconversationstorecore.h"

#include "agent/conversations/agentcheckoutidentity.h"
#include "agent/conversations/agentconversationstoragelayout.h"
#include "core/graphemes.h"
#include "core/uuidcoding.h"

#include <QSet>

namespace kestrune {

namespace Layout = AgentConversationStorageLayout;

namespace {

AgentConversationFailure invalid(const QString &text)
{
    return AgentConversationStoreError::invalidAsset(text);
}

} // namespace

AgentConversationResult<AgentConversation>
AgentConversationStoreCore::create(const AgentConversationCreation &creation, std::stop_token stop)
{
    auto operation = beginOperation(false);
    if (!operation)
        return std::unexpected(operation.error());
    if (auto opened = open(); !opened)
        return std::unexpected(opened.error());

    const AgentConversationResult<QList<AgentConversationGroup>> groups = readGroups();
    if (!groups)
        return std::unexpected(groups.error());
    for (const AgentConversationGroup &group : *groups) {
        if (group.worktreeID != creation.worktreeID)
            continue;
        if (group.confirmedDeletionID) {
            return std::unexpected(AgentConversationStoreError::sourceChanged(
                QStringLiteral("This conversation group has pending cleanup.")));
        }
        break;
    }
    if (!m_migratedWorktrees.contains(creation.worktreeID)) {
        if (auto migrated = migrateLegacy(creation.worktreeID, creation.repositoryID,
                                          creation.workingDirectory);
            !migrated)
            return std::unexpected(migrated.error());
    }

    const AgentSessionState &state = creation.state;
    if (const auto &key = creation.nativeKey) {
        if (!creation.providerID || *creation.providerID != key->providerID
            || state.sessionID != key->nativeSessionID)
            return std::unexpected(
                invalid(QStringLiteral("Native identity does not match transcript")));
        if (auto claimed = legacyClaim(*key, creation.workingDirectory, std::nullopt))
            return std::unexpected(*claimed);
    }
    for (const auto &message : state.messages) {
        for (const auto &block : message.blocks) {
            if (block.detailReference)
                return std::unexpected(invalid(QStringLiteral("Unowned conversation details")));
        }
    }
    if (creation.nativeKey) {
        if (auto held = nativeHolder(*creation.nativeKey, std::nullopt))
            return std::unexpected(*held);
    }
    const QUuid id = creation.conversationID.value_or(QUuid::createUuid());
    if (m_records && m_records->contains(id))
        return std::unexpected(invalid(QStringLiteral("Conversation identity already exists")));
    const QStringList &ids = creation.sourceItemIDs;
    if (!ids.isEmpty()
        && (ids.size() != state.messages.size()
            || QSet<QString>(ids.cbegin(), ids.cend()).size() != ids.size()))
        return std::unexpected(invalid(QStringLiteral("Invalid transcript source identities")));

    const QString staging = m_root + QStringLiteral("/.staging-") + UUIDCoding::string(id) + u'-'
        + UUIDCoding::string(QUuid::createUuid());
    const auto fail = [&](const AgentConversationFailure &failure) {
        removeFailedCreation(staging, id);
        return std::unexpected(failure);
    };
    if (auto made = m_files.createDirectory(staging); !made)
        return fail(made.error());
    const QUuid transcriptID = QUuid::createUuid();
    QStringList created;
    const AgentConversationResult<QList<AgentSessionState::SavedMessage>> owned
        = ownedMessages(state.messages, staging, {}, {}, created);
    if (!owned)
        return fail(owned.error());
    AgentSessionState transcript = state;
    transcript.messages = *owned;
    const auto transcriptPayload = Layout::boundedPayload(transcript.toJson());
    if (!transcriptPayload)
        return fail(transcriptPayload.error());
    const QString transcriptPath = staging + u'/' + Layout::transcriptFileName(transcriptID);
    if (auto written = m_files.write(*transcriptPayload, transcriptPath); !written)
        return fail(written.error());

    AgentConversation::Segment segment;
    segment.id = QUuid::createUuid();
    segment.providerID = creation.providerID;
    segment.nativeKey = creation.nativeKey;
    const bool resumable = state.providerSessionIsResumable.value_or(true);
    if (!creation.nativeKey && resumable)
        segment.legacyNativeID = state.sessionID;
    segment.originalWorkingDirectory = creation.workingDirectory;
    segment.canContinueNatively = creation.nativeKey && resumable;
    segment.transcriptID = transcriptID;
    segment.sourceItemIDs = ids;

    AgentConversation record;
    record.id = id;
    record.revision = 1;
    record.repositoryID = creation.repositoryID;
    record.worktreeID = creation.worktreeID;
    record.kind = creation.kind;
    if (creation.worktreeID.startsWith(u'/') && m_files.exists(creation.worktreeID)) {
        const AgentConversationResult<QString> identity
            = AgentCheckoutIdentity::of(m_files, creation.worktreeID);
        if (!identity)
            return fail(identity.error());
        record.worktreeIdentity = *identity;
    }
    record.title = Graphemes::prefix(creation.title.value_or(state.displayLabel()), titleLimit);
    if (creation.generatesTitle && state.messages.isEmpty())
        record.titleGenerationState = AgentConversation::TitleGenerationState::eligible;
    record.createdAt = now();
    record.updatedAt = now();
    record.segments = {segment};
    record.selectedModel = state.model;
    record.selectedPermissionMode = state.permissionMode;
    quint64 placement = 0;
    if (m_records) {
        for (const AgentConversation &other : std::as_const(*m_records))
            placement = std::max(placement, other.placement);
    }
    record.placement = placement + 1;

    const auto recordPayload = Layout::boundedPayload(Layout::envelope(record));
    if (!recordPayload)
        return fail(recordPayload.error());
    if (auto written = m_files.write(*recordPayload, staging + u'/' + Layout::recordFileName());
        !written)
        return fail(written.error());
    if (stop.stop_requested())
        return fail(AgentConversationFailure::Cancelled{});
    if (auto moved = m_files.move(staging, m_root + u'/' + UUIDCoding::string(id)); !moved)
        return fail(moved.error());
    m_folderNames.remove(id);
    cache(record);
    return record;
}

void AgentConversationStoreCore::removeFailedCreation(const QString &staging, const QUuid &id)
{
    // A folder of that id already in place (unknown to the cache) becomes known.
    const QString existing = m_root + u'/' + UUIDCoding::string(id);
    if (m_files.exists(existing)) {
        const AgentConversationResult<QByteArray> bytes
            = m_files.read(existing + u'/' + Layout::recordFileName());
        AgentConversationResult<AgentConversation> record
            = bytes ? Layout::decodeEnvelope(*bytes)
                    : AgentConversationResult<AgentConversation>(std::unexpected(bytes.error()));
        if (!record) {
            m_records.reset();
            recordMaintenanceIssue(record.error());
            return;
        }
        cache(*record);
    }
    if (m_files.exists(staging)) {
        if (auto removed = m_files.remove(staging); !removed) {
            m_records.reset();
            recordMaintenanceIssue(removed.error());
        }
    }
}

} // namespace kestrune
