#include "agent/agentsessionstate.h"

#include "agent/agentcostinfo.h"
#include "agent/agentmessage.h"
#include "agent/sessionstate/agentmessagedetailredaction.h"
#include "agent/sessionstate/agentmessagedetailstore.h"
#include "agent/sessionstate/sessionstatefile.h"
#include "core/filestorage.h"
#include "core/serialqueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace kestrune {

using SavedMessage = AgentSessionState::SavedMessage;

static QString stateFile(const QString &key, const QString &storageNamespace)
{
    return AgentSessionState::storageDirectory() + u'/'
        + AgentSessionState::fileStem(AgentSessionState::storageID(key, storageNamespace))
        + u".json";
}

std::optional<AgentSessionState> AgentSessionState::write(const QString &key,
                                                          const QString &storageNamespace) const
{
    const QString path = stateFile(key, storageNamespace);
    AgentSessionState externalized = externalizedDetails(key, storageNamespace, true);
    if (!SessionStateFile::write(path, externalized))
        return std::nullopt;
    return externalized;
}

std::optional<AgentSessionState> AgentSessionState::loadUnlocked(const QString &key,
                                                                 const QString &storageNamespace)
{
    return SessionStateFile::read<AgentSessionState>(stateFile(key, storageNamespace));
}

void AgentSessionState::save(const QString &key, const QString &storageNamespace) const
{
    persistenceQueue().run([state = *this, key, storageNamespace] {
        state.write(key, storageNamespace);
    });
}

std::optional<AgentSessionState> AgentSessionState::load(const QString &key,
                                                         const QString &storageNamespace)
{
    return persistenceQueue().run([key, storageNamespace] {
        return loadUnlocked(key, storageNamespace);
    });
}

std::optional<AgentSessionState>
AgentSessionState::loadForWorktreeRestore(const QString &key, const QString &storageNamespace)
{
    return persistenceQueue().run([key, storageNamespace] {
        return SessionStateFile::read<AgentSessionState>(stateFile(key, storageNamespace));
    });
}

QFuture<std::optional<AgentSessionState>>
AgentSessionState::loadAsync(const QString &key, const QString &storageNamespace)
{
    return persistenceQueue().submit([key, storageNamespace] {
        return loadUnlocked(key, storageNamespace);
    });
}

void AgentSessionState::deleteState(const QString &key, const QString &storageNamespace)
{
    persistenceQueue().run([key, storageNamespace] {
        QFile::remove(stateFile(key, storageNamespace));
    });
}

void AgentSessionState::deleteInBackground(const QString &key, const QString &storageNamespace)
{
    persistenceQueue().enqueue([key, storageNamespace] {
        QFile::remove(stateFile(key, storageNamespace));
    });
}

void AgentSessionState::deleteAllUnlocked(const QString &key, const QString &storageNamespace)
{
    const QString stem = fileStem(storageID(key, storageNamespace));
    const QString history = historyDirectory() + u'/' + stem;
    QFile::remove(stateFile(key, storageNamespace));
    QFile::remove(history + u"_history.json");
    QFile::remove(history + u"_history_index.json");
    QDir(history + u"_history_sessions").removeRecursively();
    AgentMessageDetailStore::removeAll(key, storageNamespace);
}

void AgentSessionState::deleteAll(const QString &key, const QString &storageNamespace)
{
    persistenceQueue().run([key, storageNamespace] { deleteAllUnlocked(key, storageNamespace); });
}

void AgentSessionState::removeFiles(const QString &folder, const QString &prefix)
{
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                     | QDir::System);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (!entry.fileName().startsWith(prefix))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void AgentSessionState::deleteAllNamespacesSerially(const QString &key)
{
    deleteAllUnlocked(key);
    const QString prefix = fileStem(key) + u"__";
    removeFiles(storageDirectory(), prefix);
    removeFiles(historyDirectory(), prefix);
    AgentMessageDetailStore::removeAllNamespaces(key);
}

void AgentSessionState::deleteAllNamespaces(const QString &key)
{
    persistenceQueue().run([key] { deleteAllNamespacesSerially(key); });
}

// Assistant messages the session does not yet vouch for are kept only when they show text.
static bool isPersistable(const AgentMessage &message, const QSet<QUuid> &nonAuthoritative)
{
    if (message.role() != AgentMessageRole::assistant || !nonAuthoritative.contains(message.id()))
        return true;
    return std::ranges::any_of(message.contentBlocks(), [](const AgentContentBlock &block) {
        const auto *text = std::get_if<AgentContentBlock::Text>(&block.value);
        return text && !text->text.isEmpty();
    });
}

void AgentSessionState::saveInBackground(QString sessionID, std::optional<QString> model,
                                         std::optional<QString> permissionMode,
                                         QList<AgentMessage> messages, AgentCostInfo totalCost,
                                         std::optional<qint64> completedTokenUsageTurnCount,
                                         std::optional<qint64> initialPromptInputTokens,
                                         QString key, QString storageNamespace,
                                         QSet<QUuid> nonAuthoritativeAssistantMessageIDs,
                                         PersistenceCompletion onPersistenceCompleted)
{
    persistenceQueue().enqueue([=, messages = std::move(messages)] {
        const auto complete = [&](QList<AgentMessageDetailRedaction> redactions) {
            if (onPersistenceCompleted)
                onPersistenceCompleted(std::move(redactions));
        };
        QList<AgentMessage> kept;
        for (const AgentMessage &message : messages) {
            if (isPersistable(message, nonAuthoritativeAssistantMessageIDs))
                kept.append(message);
        }
        if (kept.isEmpty())
            return complete({});
        const AgentSessionState state
            = from(sessionID, model, permissionMode, kept, totalCost,
                   completedTokenUsageTurnCount, initialPromptInputTokens);
        const std::optional<AgentSessionState> written = state.write(key, storageNamespace);
        if (!written)
            return complete({});
        complete(detailRedactions(kept, written->messages));
    });
}

} // namespace kestrune
