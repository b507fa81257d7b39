#pragma once

#include "agent/agentjsonvalue.h"
#include "agent/agentmessagedetailreference.h"
#include "agent/agentmessageorigin.h"
#include "agent/agentsessioncontinuationpolicy.h"
#include "agent/agentsessionimportprovenance.h"
#include "core/filesystemerror.h"
#include "core/jsonreader.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

namespace kestrune {

class AgentMessage;
class SerialQueue;
struct AgentCostInfo;
struct AgentHistoryEntry;
struct AgentMessageDetailRedaction;
struct AgentSessionHistoryCatalog;
struct AgentSessionHistoryRecord;

// The saved state of one agent session: provider session, model, permission mode, the messages
// in their stored form and the token counters. The content of every transcript file.
//
// Dates are written with whole seconds; a date with a fraction does not read.
struct AgentSessionState
{
    // The stored form of one chat message.
    struct SavedMessage
    {
        enum class Role { user, assistant, system };

        // One content block. A tool's result travels inside its "toolUse" block; a "toolResult"
        // block carries only its id.
        struct SavedBlock
        {
            enum class BlockType { text, thinking, toolUse, toolResult };

            std::optional<QUuid> id;
            BlockType type = BlockType::text;
            std::optional<QString> text;
            std::optional<QString> toolName;
            std::optional<QString> toolSummary;
            std::optional<QString> toolID;
            std::optional<QString> toolStatus;
            std::optional<QString> parentAgentId;
            std::optional<AgentJSONValue::Object> toolInput;
            std::optional<QString> toolOutput;
            std::optional<bool> toolIsError;
            std::optional<AgentMessageDetailReference> detailReference;

            static JsonResult<SavedBlock> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const SavedBlock &) const = default;
        };

        // One attachment of a message. `storedPath` is absolute, or "attachments/<UUID>"
        // relative to the conversation's folder once the conversation owns the copy.
        struct SavedAttachment
        {
            QString originalFilename;
            QString mimeType;
            QString storedPath;
            std::optional<QString> thumbnailBase64;
            bool isDirectory = false;
            bool isPackage = false;
            std::optional<qint64> byteSize;
            std::optional<QString> sourcePath; // where an owned copy's bytes came from

            // A missing "isDirectory" or "isPackage" reads as false.
            static JsonResult<SavedAttachment> fromJson(const QJsonValue &value,
                                                        const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const SavedAttachment &) const = default;
        };

        std::optional<QUuid> id;
        Role role = Role::user;
        QList<SavedBlock> blocks;
        QDateTime timestamp;
        std::optional<QList<SavedAttachment>> attachments;
        std::optional<AgentMessageOrigin> origin;
        std::optional<QString> providerText; // what the provider received, when it differs

        // The texts of all blocks that carry one, joined without separator.
        QString joinedText() const;
        // Sent by the system itself: an internal-plumbing origin or an internal text.
        bool isInternalPlumbing() const;

        static JsonResult<SavedMessage> fromJson(const QJsonValue &value,
                                                 const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const SavedMessage &) const = default;
    };

    QString sessionID;
    std::optional<QString> model;
    std::optional<QString> permissionMode;
    QList<SavedMessage> messages;
    QDateTime lastActivityDate;
    qint64 totalInputTokens = 0;
    qint64 totalOutputTokens = 0;
    std::optional<qint64> completedTokenUsageTurnCount;
    std::optional<qint64> initialPromptInputTokens;
    std::optional<qint64> detailStorageVersion;
    std::optional<bool> providerSessionIsResumable;
    std::optional<AgentSessionImportProvenance> importProvenance;
    std::optional<QString> sourceTitle;
    std::optional<AgentSessionContinuationPolicy> continuationPolicy;

    // The first user message that is not internal, else the first non-empty assistant message that
    // is not internal, else "Session " and the first eight characters of the session id.
    QString displayLabel() const;

    static JsonResult<AgentSessionState> fromJson(const QJsonValue &value,
                                                  const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentSessionState &) const = default;

    // Live messages (sessionstate/agentsessionstatemessages.cpp).

    // A state of live values, dated now; only the input and output totals of `totalCost` are
    // kept, and the optional facts of imports and layouts start absent.
    static AgentSessionState from(QString sessionID, std::optional<QString> model,
                                  std::optional<QString> permissionMode,
                                  const QList<AgentMessage> &messages,
                                  const AgentCostInfo &totalCost,
                                  std::optional<qint64> completedTokenUsageTurnCount,
                                  std::optional<qint64> initialPromptInputTokens);
    bool canResumeProviderSession() const { return providerSessionIsResumable != false; }
    // A copy that must not resume its provider session, with `replacement` as its messages when
    // given.
    AgentSessionState
    asHistoryOnly(std::optional<QList<SavedMessage>> replacement = std::nullopt) const;
    // For a state that cannot resume: its user and assistant texts as "**User:** " and "**You:** "
    // lines separated by blank lines, the `transcript` of the "seeded-transcript-primer" prompt
    // (rendered by `Prompts::seededTranscriptPrimer`, outside this module). None when the state
    // can resume or no message gives a line.
    std::optional<QString> seededTranscript() const;

    // One saved message per live message, in order.
    static QList<SavedMessage> savedMessages(const QList<AgentMessage> &messages);
    // Live messages rebuilt from saved ones (new render identities, no live-only state); user and
    // assistant messages left with neither blocks nor attachments are dropped.
    static QList<AgentMessage> restoredMessages(const QList<SavedMessage> &messages);
    QList<AgentMessage> toMessages() const;

    // Detail externalisation (sessionstate/agentsessionstatedetails.cpp): the reasoning of
    // thinking blocks and the input and output of tool calls (except "TodoWrite") of assistant
    // messages move to side files, leaving references. Details already stored are not written
    // again, except for the last assistant message when `rewriteLatestAssistant` is set. A
    // message whose details cannot be written keeps them inline.

    // A copy with the details moved out and `detailStorageVersion` 1.
    AgentSessionState externalizedDetails(const QString &key, const QString &storageNamespace,
                                          bool rewriteLatestAssistant) const;
    static SavedMessage externalizedMessage(const SavedMessage &message, const QString &storageID,
                                            const QString &sessionID,
                                            bool rewriteExistingSidecar);
    // The message with `id` and a fresh id for every block that has none.
    static SavedMessage messageWithIdentity(const SavedMessage &message, const QUuid &id);
    // For each finished assistant message, the blocks whose detail the persisted copy now keeps
    // in a side file.
    static QList<AgentMessageDetailRedaction>
    detailRedactions(const QList<AgentMessage> &originalMessages,
                     const QList<SavedMessage> &persistedMessages);

    // State files (sessionstate/agentsessionstatefiles.cpp): "<file stem>.json" in the storage
    // folder, compact JSON written by atomic replace. Nothing here reports or logs a failure: a
    // failed load gives none and leaves the file alone, a failed save keeps the previous file.
    // The waiting forms must not be called from the persistence queue; the queue-free forms are
    // for work already on it.

    using PersistenceCompletion = std::function<void(QList<AgentMessageDetailRedaction>)>;

    void save(const QString &key, const QString &storageNamespace = QString()) const;
    static std::optional<AgentSessionState> load(const QString &key,
                                                 const QString &storageNamespace = QString());
    static std::optional<AgentSessionState>
    loadForWorktreeRestore(const QString &key, const QString &storageNamespace = QString());
    // Removes the state file only; side files, history and attachments stay.
    static void deleteState(const QString &key, const QString &storageNamespace = QString());
    // The state file, the history and the side files of one storage id.
    static void deleteAll(const QString &key, const QString &storageNamespace = QString());
    // The same for the key without namespace and in every namespace ("<key>__*", never "<key>x").
    static void deleteAllNamespaces(const QString &key);
    // Queues a save of live values and returns at once. Assistant messages in
    // `nonAuthoritativeAssistantMessageIDs` are left out unless they have text. The completion
    // runs on the persistence queue with the redactions of what was written (none when nothing
    // was).
    static void saveInBackground(QString sessionID, std::optional<QString> model,
                                 std::optional<QString> permissionMode,
                                 QList<AgentMessage> messages, AgentCostInfo totalCost,
                                 std::optional<qint64> completedTokenUsageTurnCount,
                                 std::optional<qint64> initialPromptInputTokens, QString key,
                                 QString storageNamespace,
                                 QSet<QUuid> nonAuthoritativeAssistantMessageIDs,
                                 PersistenceCompletion onPersistenceCompleted = {});
    static void deleteInBackground(const QString &key,
                                   const QString &storageNamespace = QString());
    static QFuture<std::optional<AgentSessionState>>
    loadAsync(const QString &key, const QString &storageNamespace = QString());

    // Writes the externalised copy and returns it, or none when it could not be written.
    std::optional<AgentSessionState> write(const QString &key,
                                           const QString &storageNamespace = QString()) const;
    static std::optional<AgentSessionState>
    loadUnlocked(const QString &key, const QString &storageNamespace = QString());
    static void deleteAllUnlocked(const QString &key, const QString &storageNamespace = QString());
    static void deleteAllNamespacesSerially(const QString &key);
    // Removes every entry of `folder` (files and folders) whose name begins with `prefix`.
    static void removeFiles(const QString &folder, const QString &prefix);

    // History (sessionstate/agentsessionstatehistory.cpp): in "<root>/history", the catalog
    // "<file stem>_history_index.json" and one snapshot per session in
    // "<file stem>_history_sessions/<session id as URL-safe base64>.json". The root is the
    // storage folder unless one is given. At most 50 native sessions are kept; imported ones
    // always stay, listed first. The waiting forms run on the persistence queue; the "Unlocked"
    // forms and the helpers are for work already on it. Nothing is reported.

    AgentHistoryEntry toHistoryEntry() const;

    // "<root>/history", made when missing.
    static QString historyDirectory(const QString &root = QString());
    // One record per session id (the latest wins, keeping the other's provenance and title where
    // it has none), latest first, imported records first, 50 native records at most.
    static QList<AgentSessionHistoryRecord> normalizedRecords(
        const QList<AgentSessionHistoryRecord> &records);
    static std::optional<AgentSessionHistoryCatalog>
    readHistoryCatalog(const QString &root, const QString &key, const QString &storageNamespace);
    static std::expected<void, FileSystemError>
    writeHistoryCatalog(const QList<AgentSessionHistoryRecord> &records, const QString &key,
                        const QString &storageNamespace, const QString &root = QString());

    void saveToHistory(const QString &key, const QString &storageNamespace = QString()) const;
    QFuture<void> saveToHistoryAsync(const QString &key,
                                     const QString &storageNamespace = QString()) const;
    static QList<AgentSessionHistoryRecord>
    loadHistoryCatalog(const QString &key, const QString &storageNamespace = QString(),
                       const QString &storageRoot = QString());
    static QFuture<QList<AgentSessionHistoryRecord>>
    loadHistoryCatalogAsync(const QString &key, const QString &storageNamespace = QString());
    static QList<AgentSessionState> loadHistory(const QString &key,
                                                const QString &storageNamespace = QString());
    static QFuture<QList<AgentSessionState>>
    loadHistoryAsync(const QString &key, const QString &storageNamespace = QString());
    static std::optional<AgentSessionState>
    loadHistorySession(const QString &sessionID, const QString &key,
                       const QString &storageNamespace = QString(),
                       const QString &storageRoot = QString());
    static QFuture<std::optional<AgentSessionState>>
    loadHistorySessionAsync(const QString &sessionID, const QString &key,
                            const QString &storageNamespace = QString());

    void saveToHistoryUnlocked(const QString &key, const QString &storageNamespace) const;
    static QList<AgentSessionHistoryRecord> loadHistoryCatalogUnlocked(
        const QString &key, const QString &storageNamespace, const QString &root);
    static std::optional<AgentSessionState>
    loadHistorySessionUnlocked(const QString &sessionID, const QString &key,
                               const QString &storageNamespace, const QString &root);
    // Every snapshot that decodes, in listing order.
    static QList<AgentSessionState> loadHistorySnapshots(const QString &key,
                                                         const QString &storageNamespace,
                                                         const QString &root);
    // Writes the state's snapshot, then the catalog of `records` with this session's record
    // replaced, then drops snapshots the catalog no longer names.
    static void writeHistorySession(const AgentSessionState &state,
                                    const QList<AgentSessionHistoryRecord> &records,
                                    const QString &key, const QString &storageNamespace,
                                    const QString &root);
    // Rewrites the snapshots and the catalog of the normalised states.
    static void writeHistoryArtifacts(const QList<AgentSessionState> &states, const QString &key,
                                      const QString &storageNamespace, const QString &root);
    static void removeStaleHistorySnapshots(const QList<AgentSessionHistoryRecord> &keeping,
                                            const QString &key,
                                            const QString &storageNamespace,
                                            const QString &root);
    // `normalizedRecords` applied to whole states.
    static QList<AgentSessionState> normalizedHistory(const QList<AgentSessionState> &states);
    static QString historySessionFileName(const QString &sessionID);

    // Storage layout (sessionstate/agentsessionstatestorage.cpp). Every operation recomputes the
    // folder; all work on a chat's files runs on `persistenceQueue()`.

    // The application's identifier, trimmed, which names its folder under "sessions";
    // "unknown.bundle" when there is none.
    static QString storageBundleIdentifier();
    // "<data root>/sessions/<bundle identifier with / and : as _>", made when missing (a failure
    // to make it is ignored). The first call per process copies what the older layout left
    // directly in "sessions" (files are never overwritten). Any thread.
    static QString storageDirectory();
    // The key alone, or "<key>__<namespace>" for a non-empty namespace.
    static QString storageID(const QString &key, const QString &storageNamespace = QString());
    // A storage id as the stem of the chat's file names: "/" and ":" become "_".
    static QString fileStem(const QString &storageID);
    // The serial queue "net.kestrune.agent.session-state-persistence".
    static SerialQueue &persistenceQueue();
    // Waits for the queue, then moves the chat's state and history files from the key's own
    // names to those of the namespace, each only where the new name is free.
    static void migrateLegacyFiles(const QString &key, const QString &storageNamespace);
    // Moves `from` to `to` when `from` exists and `to` does not; failures are ignored.
    static void migrateFile(const QString &from, const QString &to);
};

template<>
struct RawValues<AgentSessionState::SavedMessage::Role>
{
    using E = AgentSessionState::SavedMessage::Role;
    static constexpr std::array values{
        std::pair{E::user, "user"},
        std::pair{E::assistant, "assistant"},
        std::pair{E::system, "system"},
    };
};

template<>
struct RawValues<AgentSessionState::SavedMessage::SavedBlock::BlockType>
{
    using E = AgentSessionState::SavedMessage::SavedBlock::BlockType;
    static constexpr std::array values{
        std::pair{E::text, "text"},
        std::pair{E::thinking, "thinking"},
        std::pair{E::toolUse, "toolUse"},
        std::pair{E::toolResult, "toolResult"},
    };
};

} // namespace kestrune
