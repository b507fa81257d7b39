// The conversation store's transcripts: reading them back, owning attachments, saving and
// reclaiming what a save superseded.

#include "agent/conversations/agentconversationstorecore.h"

#include "agent/agentattachmentlimits.h"
#include "agent/conversations/agentconversationstoragelayout.h"
#include "core/uuidcoding.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <limits>
#include <numeric>

namespace kestrune {

namespace Layout = AgentConversationStorageLayout;
using SavedMessage = AgentSessionState::SavedMessage;
using SavedAttachment = SavedMessage::SavedAttachment;

namespace {

// The identity of message `index` of a list saved under `ids`.
QString sourceIdentity(const QStringList &ids, qsizetype index)
{
    return index < ids.size() ? ids[index] : QStringLiteral("position-") + QString::number(index);
}

// The UUID text of an owned copy's relative path "attachments/<UUID>" (empty pieces dropped).
std::optional<QString> ownedCopyName(const QString &storedPath)
{
    const QStringList pieces = storedPath.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() != 2 || pieces[0] != Layout::attachmentsFolderName()
        || !UUIDCoding::uuid(pieces[1]))
        return std::nullopt;
    return pieces[1];
}

// The attachment with another stored path; it remembers where an absolute path's bytes came
// from.
SavedAttachment replacingConversationPath(const SavedAttachment &attachment, const QString &path,
                                          std::optional<qint64> byteSize)
{
    SavedAttachment copy = attachment;
    copy.storedPath = path;
    if (byteSize)
        copy.byteSize = byteSize;
    if (!attachment.sourcePath && attachment.storedPath.startsWith(u'/'))
        copy.sourcePath = attachment.storedPath;
    return copy;
}

// The state with other messages and, when given, another last activity date.
AgentSessionState replacingConversationMessages(AgentSessionState state,
                                                QList<SavedMessage> messages,
                                                std::optional<QDateTime> lastActivityDate)
{
    state.messages = std::move(messages);
    if (lastActivityDate)
        state.lastActivityDate = *lastActivityDate;
    return state;
}

QList<SavedAttachment> attachmentsOf(const SavedMessage &message)
{
    return message.attachments.value_or(QList<SavedAttachment>());
}

QList<AgentAttachment> draftsOf(const AgentConversation &record)
{
    return record.draftAttachments.value_or(QList<AgentAttachment>());
}

bool hasDetailReference(const AgentSessionState &state)
{
    for (const SavedMessage &message : state.messages) {
        for (const auto &block : message.blocks) {
            if (block.detailReference)
                return true;
        }
    }
    return false;
}

// Empty, or one identity per message without repeats.
bool validSourceItemIDs(const QStringList &ids, qsizetype messageCount)
{
    return ids.isEmpty()
        || (ids.size() == messageCount && QSet<QString>(ids.cbegin(), ids.cend()).size()
                                              == ids.size());
}

bool hasAttachment(const QList<SavedMessage> &messages)
{
    return std::any_of(messages.cbegin(), messages.cend(), [](const SavedMessage &m) {
        return m.attachments && !m.attachments->isEmpty();
    });
}

QSet<QString> references(const QList<SavedMessage> &messages)
{
    QSet<QString> set;
    for (const SavedMessage &message : messages) {
        for (const SavedAttachment &attachment : attachmentsOf(message)) {
            if (!attachment.isDirectory)
                set.insert(attachment.storedPath);
        }
    }
    return set;
}

template<typename T>
AgentConversationResult<T> decodeFile(const AgentConversationResult<QByteArray> &bytes)
{
    if (!bytes)
        return std::unexpected(bytes.error());
    JsonResult<T> decoded = JsonReader::decode<T>(*bytes);
    if (!decoded)
        return std::unexpected(decoded.error());
    return std::move(*decoded);
}

AgentConversationFailure tooLargeAs(const AgentConversationFailure &failure,
                                    const QString &filename)
{
    const auto *attachment = failure.as<AgentAttachmentStoreError>();
    const auto *tooLarge = attachment
        ? std::get_if<AgentAttachmentStoreError::TooLarge>(&attachment->value)
        : nullptr;
    if (!tooLarge)
        return failure;
    return AgentAttachmentStoreError{AgentAttachmentStoreError::TooLarge{
        filename, tooLarge->limitBytes, tooLarge->actualBytes}};
}

AgentConversationFailure countLimit()
{
    return AgentAttachmentStoreError{
        AgentAttachmentStoreError::CountLimitExceeded{AgentAttachmentLimits::maxCount}};
}

AgentConversationFailure totalLimit()
{
    return AgentAttachmentStoreError{
        AgentAttachmentStoreError::TotalLimitExceeded{AgentAttachmentLimits::maxTotalBytes}};
}

AgentConversationFailure invalid(const QString &text)
{
    return AgentConversationStoreError::invalidAsset(text);
}

qint64 sum(const QList<qint64> &sizes)
{
    return std::accumulate(sizes.cbegin(), sizes.cend(), qint64(0));
}

} // namespace

// Reading.

AgentConversationResult<QList<SavedMessage>>
AgentConversationStoreCore::hydrateOwnedMessages(const QList<SavedMessage> &messages,
                                                 const QUuid &conversationID)
{
    const QString base = folder(conversationID);
    QList<SavedMessage> hydrated = messages;
    for (SavedMessage &message : hydrated) {
        QList<SavedAttachment> attachments = attachmentsOf(message);
        for (SavedAttachment &attachment : attachments) {
            if (attachment.isDirectory)
                continue;
            const std::optional<QString> name = ownedCopyName(attachment.storedPath);
            if (!name)
                return std::unexpected(invalid(attachment.storedPath));
            const QString path = base + u'/' + Layout::attachmentsFolderName() + u'/' + *name;
            // Proves the copy is there, a regular file and within the limit.
            const auto read = m_files.readOriginal(path, AgentAttachmentLimits::maxOtherBytes);
            if (!read)
                return std::unexpected(read.error());
            attachment = replacingConversationPath(attachment, path, std::nullopt);
        }
        message.attachments = attachments;
    }
    return hydrated;
}

AgentConversationResult<AgentSessionState>
AgentConversationStoreCore::readTranscript(const QUuid &conversationID, const QUuid &transcriptID)
{
    AgentConversationResult<AgentSessionState> state = decodeFile<AgentSessionState>(
        m_files.read(folder(conversationID) + u'/' + Layout::transcriptFileName(transcriptID)));
    if (!state)
        return state;
    AgentConversationResult<QList<SavedMessage>> messages
        = hydrateOwnedMessages(state->messages, conversationID);
    if (!messages)
        return std::unexpected(messages.error());
    return replacingConversationMessages(std::move(*state), std::move(*messages), std::nullopt);
}

AgentConversationResult<std::optional<AgentInterruptedTurnState>>
AgentConversationStoreCore::readInterruptedTurn(const AgentConversation &record)
{
    using Result = std::optional<AgentInterruptedTurnState>;
    if (record.hasRuntimeRecoverySnapshot == true && !record.interruptedTurnID)
        return Result();
    const QString path = folder(record.id) + u'/'
        + (record.interruptedTurnID ? Layout::interruptedTurnFileName(*record.interruptedTurnID)
                                    : Layout::legacyInterruptedTurnFileName());
    if (!m_files.exists(path))
        return Result();
    AgentConversationResult<AgentInterruptedTurnState> turn
        = decodeFile<AgentInterruptedTurnState>(m_files.read(path));
    if (!turn)
        return std::unexpected(turn.error());
    AgentConversationResult<QList<SavedMessage>> messages
        = hydrateOwnedMessages(turn->messages, record.id);
    if (!messages)
        return std::unexpected(messages.error());
    turn->messages = std::move(*messages);
    return Result(std::move(*turn));
}

AgentConversationResult<AgentSessionState>
AgentConversationStoreCore::transcript(const QUuid &conversationID, const QUuid &segmentID)
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    const AgentConversationResult<AgentConversation> record = lookUp(conversationID);
    if (!record)
        return std::unexpected(record.error());
    for (const AgentConversation::Segment &segment : record->segments) {
        if (segment.id == segmentID)
            return readTranscript(conversationID, segment.transcriptID);
    }
    return std::unexpected(invalid(UUIDCoding::string(segmentID)));
}

AgentConversationResult<std::optional<AgentInterruptedTurnState>>
AgentConversationStoreCore::interruptedRecovery(const QUuid &conversationID)
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    const AgentConversationResult<AgentConversation> record = lookUp(conversationID);
    if (!record)
        return std::unexpected(record.error());
    return readInterruptedTurn(*record);
}

AgentConversationResult<AgentSessionState>
AgentConversationStoreCore::recoveryTranscript(const QUuid &conversationID, const QUuid &segmentID,
                                               const QUuid &recoveryID)
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    const AgentConversationResult<AgentConversation> record = lookUp(conversationID);
    if (!record)
        return std::unexpected(record.error());
    for (const AgentConversation::Segment &segment : record->segments) {
        if (segment.id == segmentID && segment.recoveryTranscriptIDs.contains(recoveryID))
            return readTranscript(conversationID, recoveryID);
    }
    return std::unexpected(invalid(UUIDCoding::string(recoveryID)));
}

// Owning attachments.

AgentConversationResult<QList<SavedMessage>>
AgentConversationStoreCore::ownedMessages(const QList<SavedMessage> &messages,
                                          const QString &target, const QStringList &sourceItemIDs,
                                          const Retained &retained, QStringList &created)
{
    QList<SavedMessage> owned = messages;
    for (qsizetype i = 0; i < owned.size(); ++i) {
        const QString identity = sourceIdentity(sourceItemIDs, i);
        QList<qint64> sizes;
        QList<SavedAttachment> attachments
            = attachmentsOf(owned[i]);
        for (qsizetype j = 0; j < attachments.size(); ++j) {
            SavedAttachment &attachment = attachments[j];
            const auto kept = retained.constFind({identity, j});
            if (kept != retained.cend() && kept->originalFilename == attachment.originalFilename
                && kept->mimeType == attachment.mimeType
                && kept->isDirectory == attachment.isDirectory) {
                if (!kept->isDirectory) {
                    if (!ownedCopyName(kept->storedPath))
                        return std::unexpected(invalid(kept->storedPath));
                    if (auto there = m_files.sourceRevision(target + u'/' + kept->storedPath);
                        !there)
                        return std::unexpected(there.error());
                }
                attachment = *kept;
                sizes.append(kept->byteSize.value_or(0));
                continue;
            }
            if (sizes.size() >= AgentAttachmentLimits::maxCount)
                return std::unexpected(countLimit());
            if (attachment.isDirectory) {
                sizes.append(0);
                continue;
            }
            const AgentConversationResult<QByteArray> bytes = m_files.readOriginal(
                attachment.storedPath, AgentAttachmentLimits::maxOtherBytes);
            if (!bytes)
                return std::unexpected(tooLargeAs(bytes.error(), attachment.originalFilename));
            if (sum(sizes) + bytes->size() > AgentAttachmentLimits::maxTotalBytes)
                return std::unexpected(totalLimit());
            sizes.append(bytes->size());
            const QString relative = Layout::attachmentsFolderName() + u'/'
                + UUIDCoding::string(QUuid::createUuid());
            const QString destination = target + u'/' + relative;
            const QString attachmentsFolder = target + u'/' + Layout::attachmentsFolderName();
            if (auto made = m_files.createDirectory(attachmentsFolder); !made)
                return std::unexpected(made.error());
            if (auto written = m_files.write(*bytes, destination); !written)
                return std::unexpected(written.error());
            created.append(destination);
            attachment = replacingConversationPath(attachment, relative, bytes->size());
            attachment.isDirectory = false;
        }
        owned[i].attachments = attachments;
    }
    return owned;
}

AgentConversationResult<QList<AgentAttachment>>
AgentConversationStoreCore::ownedDraftAttachments(const QList<AgentAttachment> &drafts,
                                                  const QList<AgentAttachment> &previous,
                                                  const QString &target, QStringList &created)
{
    QList<qint64> sizes;
    QList<AgentAttachment> owned;
    for (const AgentAttachment &draft : drafts) {
        if (sizes.size() >= AgentAttachmentLimits::maxCount)
            return std::unexpected(countLimit());
        const auto earlier
            = std::find_if(previous.cbegin(), previous.cend(),
                           [&](const AgentAttachment &p) { return p.id == draft.id; });
        if (earlier != previous.cend()) {
            if (earlier->originalFilename != draft.originalFilename
                || earlier->mimeType != draft.mimeType
                || earlier->isDirectory != draft.isDirectory)
                return std::unexpected(AgentConversationStoreError::sourceChanged(
                    QStringLiteral("Draft attachment identity changed")));
            if (!earlier->isDirectory) {
                if (auto there = m_files.sourceRevision(earlier->storedURL); !there)
                    return std::unexpected(there.error());
            }
            owned.append(*earlier);
            sizes.append(earlier->byteSize);
            continue;
        }
        if (draft.isDirectory) {
            sizes.append(0);
            owned.append(draft);
            continue;
        }
        const AgentConversationResult<QByteArray> bytes
            = m_files.readOriginal(draft.storedURL, AgentAttachmentLimits::maxOtherBytes);
        if (!bytes)
            return std::unexpected(tooLargeAs(bytes.error(), draft.originalFilename));
        if (sum(sizes) + bytes->size() > AgentAttachmentLimits::maxTotalBytes)
            return std::unexpected(totalLimit());
        sizes.append(bytes->size());
        const QString attachmentsFolder = target + u'/' + Layout::attachmentsFolderName();
        const QString destination
            = attachmentsFolder + u'/' + UUIDCoding::string(QUuid::createUuid());
        if (auto made = m_files.createDirectory(attachmentsFolder); !made)
            return std::unexpected(made.error());
        if (auto written = m_files.write(*bytes, destination); !written)
            return std::unexpected(written.error());
        created.append(destination);
        AgentAttachment copy = draft;
        copy.storedURL = destination;
        copy.isDirectory = false;
        copy.byteSize = bytes->size();
        owned.append(copy);
    }
    return owned;
}

// Native sessions claimed elsewhere.

std::optional<AgentConversationFailure>
AgentConversationStoreCore::legacyClaim(const AgentNativeSessionKey &key,
                                        const QString &workingDirectory,
                                        const std::optional<QUuid> &skipping) const
{
    if (!m_records)
        return std::nullopt;
    const QString directory = QDir::cleanPath(workingDirectory);
    for (const AgentConversation &record : *m_records) {
        if (record.id == skipping)
            continue;
        for (const AgentConversation::Segment &segment : record.segments) {
            if (!segment.nativeKey && segment.legacyNativeID == key.nativeSessionID
                && (!segment.providerID || *segment.providerID == key.providerID)
                && QDir::cleanPath(segment.originalWorkingDirectory) == directory) {
                return AgentConversationStoreError{
                    AgentConversationStoreError::AmbiguousLegacySession{
                        key.providerID, key.nativeSessionID, workingDirectory}};
            }
        }
    }
    return std::nullopt;
}

std::optional<AgentConversationFailure>
AgentConversationStoreCore::nativeHolder(const AgentNativeSessionKey &key,
                                         const std::optional<QUuid> &skipping) const
{
    if (!m_records)
        return std::nullopt;
    for (const AgentConversation &record : *m_records) {
        if (record.id == skipping)
            continue;
        for (const AgentConversation::Segment &segment : record.segments) {
            if (segment.nativeKey == key) {
                return AgentConversationStoreError{
                    AgentConversationStoreError::DuplicateNativeSession{key}};
            }
        }
    }
    return std::nullopt;
}

AgentConversationResult<void>
AgentConversationStoreCore::requireNativeBindingAvailable(const QUuid &conversationID)
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    const AgentConversationResult<AgentConversation> record = lookUp(conversationID);
    if (!record)
        return std::unexpected(record.error());
    if (record->segments.isEmpty())
        return std::unexpected(invalid(UUIDCoding::string(conversationID)));
    const AgentConversation::Segment &last = record->segments.last();
    if (!last.nativeKey && last.legacyNativeID
        && !m_migratedWorktrees.contains(record->worktreeID))
        return std::unexpected(
            AgentConversationStoreError{AgentConversationStoreError::MigrationIncomplete{}});
    return {};
}

// Saving.

AgentConversationResult<AgentConversation> AgentConversationStoreCore::saveTranscript(
    const AgentSessionState &state, const QUuid &conversationID, const QUuid &segmentID,
    quint64 expectedRevision, const QStringList &sourceItemIDs,
    const std::optional<AgentConversationRuntimeMetadata> &runtimeMetadata,
    const std::optional<AgentInterruptedTurnState> &interruptedTurn, bool confirmedHandoffDelivery,
    std::stop_token stop)
{
    auto operation = beginOperation(false);
    if (!operation)
        return std::unexpected(operation.error());
    const AgentConversationResult<AgentConversation> foundResult = lookUp(conversationID);
    if (!foundResult)
        return foundResult;
    const AgentConversation &found = *foundResult;
    if (found.revision != expectedRevision) {
        return std::unexpected(AgentConversationStoreError{
            AgentConversationStoreError::StaleRevision{expectedRevision, found.revision}});
    }
    if (found.revision >= quint64(std::numeric_limits<qint64>::max()))
        return std::unexpected(invalid(folder(conversationID) + u'/' + Layout::recordFileName()));
    if (hasDetailReference(state))
        return std::unexpected(invalid(QStringLiteral("Unowned conversation details")));
    if (!validSourceItemIDs(sourceItemIDs, state.messages.size()))
        return std::unexpected(invalid(QStringLiteral("Invalid transcript source identities")));
    if (found.segments.isEmpty() || found.segments.last().id != segmentID)
        return std::unexpected(invalid(UUIDCoding::string(segmentID)));

    AgentConversation working = found;
    AgentConversation::Segment &segment = working.segments.last();
    if (runtimeMetadata) {
        working.draft = runtimeMetadata->draft;
        working.selectedModel = runtimeMetadata->model;
        working.selectedPermissionMode = runtimeMetadata->permissionMode;
        if (runtimeMetadata->uiPermissionMode)
            working.selectedUIPermissionMode = runtimeMetadata->uiPermissionMode;
        working.selectedEffort = runtimeMetadata->effort;
        if (runtimeMetadata->planState)
            working.planState = runtimeMetadata->planState;
        if (const auto &key = runtimeMetadata->nativeKey) {
            if (!segment.nativeKey) {
                if (auto available = requireNativeBindingAvailable(conversationID); !available)
                    return std::unexpected(available.error());
            }
            if (!segment.providerID || *segment.providerID != key->providerID
                || key->nativeSessionID != state.sessionID || segment.legacyNativeID
                || (segment.nativeKey && *segment.nativeKey != *key))
                return std::unexpected(
                    invalid(QStringLiteral("Native continuation identity changed")));
            if (!segment.nativeKey) {
                if (auto claimed = legacyClaim(*key, segment.originalWorkingDirectory,
                                               conversationID))
                    return std::unexpected(*claimed);
                if (auto held = nativeHolder(*key, conversationID))
                    return std::unexpected(*held);
            }
            segment.nativeKey = key;
            segment.canContinueNatively = state.providerSessionIsResumable.value_or(true);
        }
    }
    if (confirmedHandoffDelivery) {
        segment.pendingHandoffContext.reset();
        if (working.hasCommittedMoveHandoff())
            working.pendingWorktreeHandoff = false;
    }
    const std::optional<QString> nativeSession
        = segment.nativeKey ? std::optional(segment.nativeKey->nativeSessionID)
                            : segment.legacyNativeID;
    if (nativeSession && *nativeSession != state.sessionID)
        return std::unexpected(invalid(state.sessionID));

    // What is stored now.
    const QString base = folder(conversationID);
    const QList<AgentAttachment> storedDrafts
        = draftsOf(found);
    const AgentConversationResult<std::optional<AgentInterruptedTurnState>> storedTurn
        = readInterruptedTurn(found);
    if (!storedTurn)
        return std::unexpected(storedTurn.error());
    const QUuid oldTranscriptID = found.segments.last().transcriptID;
    const AgentConversationResult<AgentSessionState> stored = decodeFile<AgentSessionState>(
        m_files.read(base + u'/' + Layout::transcriptFileName(oldTranscriptID)));
    if (!stored)
        return std::unexpected(stored.error());
    AgentSessionState toStore = state;
    if (!toStore.importProvenance)
        toStore.importProvenance = stored->importProvenance;

    // An unchanged save writes nothing.
    if (found.hasRuntimeRecoverySnapshot == true && !*storedTurn && !interruptedTurn
        && storedDrafts.isEmpty()
        && (!runtimeMetadata || runtimeMetadata->draftAttachments.isEmpty())
        && !hasAttachment(stored->messages) && !hasAttachment(toStore.messages)
        && found.segments.last().sourceItemIDs == sourceItemIDs
        && working.toJson() == found.toJson()) {
        AgentSessionState compared = toStore;
        for (SavedMessage &message : compared.messages)
            message.attachments = QList<SavedAttachment>();
        compared.lastActivityDate = stored->lastActivityDate;
        if (compared.toJson() == stored->toJson()) {
            if (stop.stop_requested())
                return std::unexpected(AgentConversationFailure::Cancelled{});
            return found;
        }
    }

    // A full save: new files under fresh names, then the record as the commit.
    QStringList created;
    std::optional<QByteArray> payload;
    const auto restore = [&](const AgentConversationFailure &failure) {
        return restoreAfterFailedSave(conversationID, expectedRevision, payload, created, failure);
    };
    Retained retained;
    const QStringList &storedIDs = found.segments.last().sourceItemIDs;
    for (qsizetype i = 0; i < stored->messages.size(); ++i) {
        const QList<SavedAttachment> attachments
            = attachmentsOf(stored->messages[i]);
        for (qsizetype j = 0; j < attachments.size(); ++j)
            retained.insert({sourceIdentity(storedIDs, i), j}, attachments[j]);
    }
    working.hasRuntimeRecoverySnapshot = true;
    working.interruptedTurnID.reset();
    if (runtimeMetadata) {
        auto drafts = ownedDraftAttachments(runtimeMetadata->draftAttachments, storedDrafts, base,
                                            created);
        if (!drafts)
            return restore(drafts.error());
        working.draftAttachments = *drafts;
    }
    const AgentConversationResult<QList<SavedMessage>> ownedTranscript
        = ownedMessages(toStore.messages, base, sourceItemIDs, retained, created);
    if (!ownedTranscript)
        return restore(ownedTranscript.error());

    // The stored turn's copies in their relative form, for carrying over and for the reclaim.
    QList<SavedMessage> storedTurnMessages = *storedTurn ? (*storedTurn)->messages
                                                         : QList<SavedMessage>();
    for (SavedMessage &message : storedTurnMessages) {
        QList<SavedAttachment> attachments = attachmentsOf(message);
        for (SavedAttachment &attachment : attachments) {
            if (!attachment.isDirectory) {
                attachment = replacingConversationPath(
                    attachment,
                    Layout::attachmentsFolderName() + u'/'
                        + QFileInfo(attachment.storedPath).fileName(),
                    std::nullopt);
            }
        }
        message.attachments = attachments;
    }
    QList<SavedMessage> ownedTurn;
    if (interruptedTurn) {
        const auto identity = [](const SavedMessage &message, qsizetype i) {
            return message.id ? UUIDCoding::string(*message.id)
                              : QStringLiteral("position-") + QString::number(i);
        };
        Retained turnRetained;
        for (const SavedMessage &message : *ownedTranscript) {
            const QList<SavedAttachment> attachments = attachmentsOf(message);
            for (qsizetype j = 0; message.id && j < attachments.size(); ++j)
                turnRetained.insert({UUIDCoding::string(*message.id), j}, attachments[j]);
        }
        for (qsizetype i = 0; i < storedTurnMessages.size(); ++i) {
            const QList<SavedAttachment> attachments
                = attachmentsOf(storedTurnMessages[i]);
            for (qsizetype j = 0; j < attachments.size(); ++j)
                turnRetained.insert({identity(storedTurnMessages[i], i), j}, attachments[j]);
        }
        QStringList identities;
        for (qsizetype i = 0; i < interruptedTurn->messages.size(); ++i)
            identities.append(identity(interruptedTurn->messages[i], i));
        auto turnMessages = ownedMessages(interruptedTurn->messages, base, identities,
                                          turnRetained, created);
        if (!turnMessages)
            return restore(turnMessages.error());
        ownedTurn = *turnMessages;
        const QUuid turnID = QUuid::createUuid();
        const AgentInterruptedTurnState turn{interruptedTurn->sessionID, interruptedTurn->model,
                                             ownedTurn, interruptedTurn->savedAt};
        const auto turnPayload = Layout::boundedPayload(turn.toJson());
        if (!turnPayload)
            return restore(turnPayload.error());
        const QString turnPath = base + u'/' + Layout::interruptedTurnFileName(turnID);
        if (auto written = m_files.write(*turnPayload, turnPath); !written)
            return restore(written.error());
        created.append(turnPath);
        working.interruptedTurnID = turnID;
    }

    const QUuid transcriptID = QUuid::createUuid();
    const auto transcriptPayload = Layout::boundedPayload(
        replacingConversationMessages(toStore, *ownedTranscript, std::nullopt).toJson());
    if (!transcriptPayload)
        return restore(transcriptPayload.error());
    const QString transcriptPath = base + u'/' + Layout::transcriptFileName(transcriptID);
    if (auto written = m_files.write(*transcriptPayload, transcriptPath); !written)
        return restore(written.error());
    created.append(transcriptPath);
    segment.transcriptID = transcriptID;
    segment.sourceItemIDs = sourceItemIDs;
    working.revision += 1;
    working.updatedAt = now();
    if (stop.stop_requested())
        return restore(AgentConversationFailure::Cancelled{});
    const auto recordPayload = Layout::boundedPayload(Layout::envelope(working));
    if (!recordPayload)
        return restore(recordPayload.error());
    payload = *recordPayload;
    if (auto written = m_files.write(*payload, base + u'/' + Layout::recordFileName()); !written)
        return restore(written.error());
    cache(working);

    // After the commit: remove what nothing names any more.
    reclaimSupersededAssets(working, oldTranscriptID, stored->messages + storedTurnMessages,
                            *ownedTranscript + ownedTurn);
    if (found.interruptedTurnID) {
        const QString oldTurn
            = base + u'/' + Layout::interruptedTurnFileName(*found.interruptedTurnID);
        if (auto removed = m_files.remove(oldTurn); !removed)
            recordMaintenanceIssue(removed.error());
    }
    const QList<AgentAttachment> newDrafts = draftsOf(working);
    const QString attachmentsFolder = base + u'/' + Layout::attachmentsFolderName();
    for (const AgentAttachment &draft : storedDrafts) {
        const QFileInfo file(draft.storedURL);
        const bool stillUsed = std::any_of(newDrafts.cbegin(), newDrafts.cend(),
                                           [&](const AgentAttachment &d) {
                                               return d.storedURL == draft.storedURL;
                                           });
        if (draft.isDirectory || stillUsed || file.path() != attachmentsFolder
            || !UUIDCoding::uuid(file.fileName()))
            continue;
        if (auto removed = m_files.remove(draft.storedURL); !removed)
            recordMaintenanceIssue(removed.error());
    }
    return working;
}

AgentConversationResult<AgentConversation> AgentConversationStoreCore::restoreAfterFailedSave(
    const QUuid &conversationID, quint64 expectedRevision,
    const std::optional<QByteArray> &committedPayload, const QStringList &created,
    const AgentConversationFailure &failure)
{
    const AgentConversationResult<QByteArray> bytes
        = m_files.read(folder(conversationID) + u'/' + Layout::recordFileName());
    AgentConversationResult<AgentConversation> onDisk
        = bytes ? Layout::decodeEnvelope(*bytes)
                : AgentConversationResult<AgentConversation>(std::unexpected(bytes.error()));
    if (!onDisk) {
        m_records.reset();
        recordMaintenanceIssue(onDisk.error());
        return std::unexpected(failure);
    }
    if (committedPayload && *bytes == *committedPayload) {
        cache(*onDisk);
        return *onDisk;
    }
    if (onDisk->revision == expectedRevision) {
        for (const QString &path : created) {
            if (auto removed = m_files.remove(path); !removed) {
                m_records.reset();
                recordMaintenanceIssue(removed.error());
                break;
            }
        }
        return std::unexpected(failure);
    }
    m_records.reset();
    return std::unexpected(failure);
}

void AgentConversationStoreCore::reclaimSupersededAssets(const AgentConversation &record,
                                                         const QUuid &oldTranscriptID,
                                                         const QList<SavedMessage> &oldMessages,
                                                         const QList<SavedMessage> &newMessages)
{
    const QString base = folder(record.id);
    QSet<QUuid> referencedTranscripts;
    for (const AgentConversation::Segment &segment : record.segments) {
        referencedTranscripts.insert(segment.transcriptID);
        for (const QUuid &recovery : segment.recoveryTranscriptIDs)
            referencedTranscripts.insert(recovery);
    }
    QSet<QString> retained = references(newMessages);
    for (const AgentAttachment &draft : draftsOf(record)) {
        if (!draft.isDirectory) {
            retained.insert(Layout::attachmentsFolderName() + u'/'
                            + QFileInfo(draft.storedURL).fileName());
        }
    }
    QSet<QString> superseded = references(oldMessages) - retained;
    if (!superseded.isEmpty()) {
        // Other transcripts of the conversation may still name the copies.
        for (const QUuid &transcriptID : std::as_const(referencedTranscripts)) {
            if (transcriptID == record.segments.last().transcriptID)
                continue;
            const auto other = decodeFile<AgentSessionState>(
                m_files.read(base + u'/' + Layout::transcriptFileName(transcriptID)));
            if (!other) {
                recordMaintenanceIssue(other.error());
                return;
            }
            retained += references(other->messages);
        }
        const QString legacyTurn = base + u'/' + Layout::legacyInterruptedTurnFileName();
        if (m_files.exists(legacyTurn)) {
            const auto turn = decodeFile<AgentInterruptedTurnState>(m_files.read(legacyTurn));
            if (!turn) {
                recordMaintenanceIssue(turn.error());
                return;
            }
            retained += references(turn->messages);
        }
        superseded -= retained;
    }
    for (const QString &reference : std::as_const(superseded)) {
        if (!ownedCopyName(reference)) {
            recordMaintenanceIssue(invalid(reference));
            return;
        }
        if (auto removed = m_files.remove(base + u'/' + reference); !removed) {
            recordMaintenanceIssue(removed.error());
            return;
        }
    }
    if (!referencedTranscripts.contains(oldTranscriptID)) {
        const QString oldTranscript = base + u'/' + Layout::transcriptFileName(oldTranscriptID);
        if (auto removed = m_files.remove(oldTranscript); !removed)
            recordMaintenanceIssue(removed.error());
    }
}

} // namespace kestrune
