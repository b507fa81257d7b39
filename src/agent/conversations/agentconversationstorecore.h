#pragma once

#include "agent/agentconversation.h"
#include "agent/agentconversationgroup.h"
#include "agent/agentconversationruntimemetadata.h"
#include "agent/agentinterruptedturnstate.h"
#include "agent/agentsessionstate.h"
#include "agent/conversations/agentconversationcreation.h"
#include "agent/conversations/agentconversationfailure.h"
#include "agent/conversations/agentconversationplanrevision.h"
#include "agent/conversations/filelock.h"
#include "agent/conversations/mutationcountingfiles.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace kestrune {

// The body of the conversation store: the one owner of the folder "conversations-v1". Its
// methods are synchronous and never wait on anything but the two lock files; every public method
// runs as one operation that holds the exclusive "writer.lock" (or, for a reading operation
// while another store writes, reads unlocked), so several stores and processes share the folder.
// Not thread-safe: AgentConversationStore calls it from its one thread only.
class AgentConversationStoreCore
{
public:
    using Clock = std::function<QDateTime()>;
    enum class WorktreeAvailability { available, missing, changed, unverified, notCheckoutBound };

    static constexpr qsizetype maintenanceIssueCapacity = 20;
    static constexpr qsizetype titleLimit = 120;

    // Touches nothing on disk. The store works in `storageRoot`/"conversations-v1".
    AgentConversationStoreCore(QString storageRoot, std::shared_ptr<AgentConversationFiles> files,
                               Clock clock, std::chrono::milliseconds lockWait);

    QString root() const { return m_root; }

    // Drops the cache and both locks; every later operation fails with `closed`.
    void close();
    // The latest storage problems handled without failing, oldest first.
    QStringList storageMaintenanceIssues() const { return m_maintenanceIssues; }

    // Every record, or a worktree's, by placement and then id.
    AgentConversationResult<QList<AgentConversation>>
    conversations(const std::optional<QString> &worktreeID = std::nullopt);
    AgentConversationResult<AgentConversation> conversation(const QUuid &id);

    // Titles. A refusal gives no record and writes nothing.
    AgentConversationResult<AgentConversation> rename(const QUuid &id, const QString &title,
                                                      quint64 expectedRevision);
    AgentConversationResult<std::optional<AgentConversation>>
    requestTitleGeneration(const QUuid &id, quint64 expectedRevision);
    AgentConversationResult<std::optional<AgentConversation>>
    finishTitleGeneration(const QUuid &id, const QString &title, quint64 expectedRevision);
    AgentConversationResult<std::optional<AgentConversation>>
    abandonTitleGeneration(const QUuid &id, quint64 expectedRevision);
    AgentConversationResult<std::optional<AgentConversation>>
    finishTitleRefresh(const QUuid &id, const QString &title, quint64 expectedRevision);

    AgentConversationResult<AgentConversation> create(const AgentConversationCreation &creation,
                                                      std::stop_token stop = {});

    // Transcripts, with owned attachments resolved to absolute paths in the conversation's
    // folder.
    AgentConversationResult<AgentSessionState> transcript(const QUuid &conversationID,
                                                          const QUuid &segmentID);
    AgentConversationResult<std::optional<AgentInterruptedTurnState>>
    interruptedRecovery(const QUuid &conversationID);
    AgentConversationResult<AgentSessionState>
    recoveryTranscript(const QUuid &conversationID, const QUuid &segmentID,
                       const QUuid &recoveryID);
    AgentConversationResult<AgentConversation>
    saveTranscript(const AgentSessionState &state, const QUuid &conversationID,
                   const QUuid &segmentID, quint64 expectedRevision,
                   const QStringList &sourceItemIDs,
                   const std::optional<AgentConversationRuntimeMetadata> &runtimeMetadata,
                   const std::optional<AgentInterruptedTurnState> &interruptedTurn,
                   bool confirmedHandoffDelivery, std::stop_token stop = {});
    AgentConversationResult<void> requireNativeBindingAvailable(const QUuid &conversationID);

    // Groups and plan documents.
    AgentConversationResult<QList<AgentConversationGroup>> groups();
    AgentConversationResult<void> saveGroup(const AgentConversationGroup &group,
                                            std::stop_token stop = {});
    AgentConversationResult<void> completeGroupDeletion(const QString &worktreeID,
                                                        const QUuid &operationID);
    // Returns the fingerprint of what the file holds afterwards.
    AgentConversationResult<QString>
    savePlanDocument(const QString &text, const QString &path,
                     const AgentConversationPlanRevision &expecting, std::stop_token stop = {});
    // No lock and no checks: the atomic replace is its only protection.
    AgentConversationResult<void> savePlanSummary(const QString &text, const QString &path);
    AgentConversationResult<AgentConversation>
    adoptMigratedPlanDocument(const AgentConversationPlanState &plan, const QUuid &conversationID,
                              quint64 expectedRevision);
    // SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
    static QString fingerprint(const QByteArray &bytes);

    AgentConversationResult<WorktreeAvailability> worktreeAvailability(const QUuid &id);

private:
    // One operation of the frame; ending it (on every exit) releases the writer lock of the
    // outermost operation and publishes a new generation when files changed.
    class Operation
    {
    public:
        explicit Operation(AgentConversationStoreCore *core) : m_core(core) {}
        Operation(Operation &&other) noexcept : m_core(std::exchange(other.m_core, nullptr)) {}
        Operation &operator=(Operation &&) = delete;
        ~Operation()
        {
            if (m_core)
                m_core->endOperation();
        }

    private:
        AgentConversationStoreCore *m_core;
    };
    using Mutation = std::function<AgentConversationResult<void>(AgentConversation &)>;
    using Retained
        = QHash<QPair<QString, qsizetype>, AgentSessionState::SavedMessage::SavedAttachment>;
    using SavedMessages = QList<AgentSessionState::SavedMessage>;

    // The operation frame.
    AgentConversationResult<Operation> beginOperation(bool readOnly);
    void endOperation();
    AgentConversationResult<void> open();
    AgentConversationResult<QHash<QUuid, AgentConversation>> loadRecords();
    void removeAbandonedStagingFolders();
    void publishGeneration();
    std::optional<QByteArray> readGeneration();
    void quarantine(const QString &path);
    void recordMaintenanceIssue(const AgentConversationFailure &failure);
    std::optional<QString> unlockedSignature();

    QString folder(const QUuid &conversationID) const;
    // The clock's time in whole seconds, as the records store it.
    QDateTime now() const;
    AgentConversationResult<AgentConversation> lookUp(const QUuid &id);
    void cache(const AgentConversation &record);
    AgentConversationResult<AgentConversation> update(const QUuid &id, quint64 expectedRevision,
                                                      const Mutation &mutation);
    AgentConversationResult<AgentConversation> writeRecord(AgentConversation record);
    // A title change of the title-generation life cycle: the revision is checked first, then
    // `accepts` (which may change the copy); refused when it answers false.
    AgentConversationResult<std::optional<AgentConversation>>
    titleChange(const QUuid &id, quint64 expectedRevision,
                const std::function<bool(AgentConversation &)> &accepts);

    // Transcripts and owned attachments.
    AgentConversationResult<AgentSessionState> readTranscript(const QUuid &conversationID,
                                                              const QUuid &transcriptID);
    AgentConversationResult<SavedMessages> hydrateOwnedMessages(const SavedMessages &messages,
                                                                const QUuid &conversationID);
    AgentConversationResult<std::optional<AgentInterruptedTurnState>>
    readInterruptedTurn(const AgentConversation &record);
    AgentConversationResult<SavedMessages> ownedMessages(const SavedMessages &messages,
                                                         const QString &target,
                                                         const QStringList &sourceItemIDs,
                                                         const Retained &retained,
                                                         QStringList &created);
    AgentConversationResult<QList<AgentAttachment>>
    ownedDraftAttachments(const QList<AgentAttachment> &drafts,
                          const QList<AgentAttachment> &previous, const QString &target,
                          QStringList &created);
    void reclaimSupersededAssets(const AgentConversation &record, const QUuid &oldTranscriptID,
                                 const SavedMessages &oldMessages,
                                 const SavedMessages &newMessages);
    AgentConversationResult<AgentConversation>
    restoreAfterFailedSave(const QUuid &conversationID, quint64 expectedRevision,
                           const std::optional<QByteArray> &committedPayload,
                           const QStringList &created, const AgentConversationFailure &failure);
    // The conversation (other than `skipping`) whose segment claims `key`'s session as an older
    // session run in `workingDirectory`: `ambiguousLegacySession`.
    std::optional<AgentConversationFailure>
    legacyClaim(const AgentNativeSessionKey &key, const QString &workingDirectory,
                const std::optional<QUuid> &skipping) const;
    // The conversation (other than `skipping`) whose segment holds `key`:
    // `duplicateNativeSession`.
    std::optional<AgentConversationFailure>
    nativeHolder(const AgentNativeSessionKey &key, const std::optional<QUuid> &skipping) const;
    void removeFailedCreation(const QString &staging, const QUuid &id);

    // Groups.
    AgentConversationResult<QList<AgentConversationGroup>> readGroups();
    AgentConversationResult<void> writeGroups(QList<AgentConversationGroup> groups);

    // The older sessions' migration joins creation here; nothing to migrate yet.
    AgentConversationResult<void> migrateLegacy(const QString &, const QString &,
                                                const QString &)
    {
        return {};
    }

    QString m_legacyRoot;
    QString m_root;
    MutationCountingFiles m_files;
    Clock m_clock;
    std::chrono::milliseconds m_lockWait;
    std::optional<FileLock> m_writerLock;
    std::optional<FileLock> m_presenceLock;
    bool m_lockWasUnavailable = false;
    bool m_isReadingUnlocked = false;
    std::optional<QString> m_unlockedRecordsSignature;
    int m_operationDepth = 0;
    qint64 m_mutationsAtOperationStart = 0;
    std::optional<QByteArray> m_loadedGeneration;
    bool m_isClosed = false;
    std::optional<QHash<QUuid, AgentConversation>> m_records;
    // Folder names that differ from the upper-case id (written by another system in lower case).
    QHash<QUuid, QString> m_folderNames;
    QSet<QString> m_migratedWorktrees;
    QStringList m_maintenanceIssues;
};

} // namespace kestrune
