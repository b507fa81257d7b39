#include "agent/agentinterruptedturnstate.h"

#include "agent/agentmessage.h"
#include "agent/sessionstate/sessionstatefile.h"
#include "core/serialqueue.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <thread>

namespace kestrune {

using SavedMessage = AgentSessionState::SavedMessage;

static QString checkpointFile(const QString &key, const QString &storageNamespace)
{
    return AgentSessionState::storageDirectory() + u'/'
        + AgentSessionState::fileStem(AgentSessionState::storageID(key, storageNamespace))
        + u"_interrupted.json";
}

AgentInterruptedTurnState AgentInterruptedTurnState::from(QString sessionID,
                                                          std::optional<QString> model,
                                                          const QList<AgentMessage> &messages)
{
    return {std::move(sessionID), std::move(model), AgentSessionState::savedMessages(messages),
            QDateTime::currentDateTimeUtc()};
}

QList<AgentMessage> AgentInterruptedTurnState::toMessages() const
{
    return AgentSessionState::restoredMessages(messages);
}

std::optional<QString> AgentInterruptedTurnState::latestUserText() const
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role != SavedMessage::Role::user)
            continue;
        const QString text = it->joinedText();
        return text.isEmpty() ? std::nullopt : std::optional(text);
    }
    return std::nullopt;
}

std::optional<QString> AgentInterruptedTurnState::assistantPreviewText() const
{
    QStringList lines;
    for (const SavedMessage &message : messages) {
        if (message.role != SavedMessage::Role::assistant)
            continue;
        for (const SavedMessage::SavedBlock &block : message.blocks) {
            if (block.text)
                lines.append(*block.text);
        }
    }
    const QString preview = lines.join(u'\n');
    return preview.isEmpty() ? std::nullopt : std::optional(preview);
}

SerialQueue &AgentInterruptedTurnState::persistenceQueue()
{
    static SerialQueue &queue
        = SerialQueue::processWide(QStringLiteral("net.kestrune.agent.interrupted-turn-persistence"));
    return queue;
}

void AgentInterruptedTurnState::save(const QString &key, const QString &storageNamespace) const
{
    persistenceQueue().run([turn = *this, key, storageNamespace] {
        SessionStateFile::write(checkpointFile(key, storageNamespace), turn);
    });
}

void AgentInterruptedTurnState::saveInBackground(const QString &key,
                                                 const QString &storageNamespace) const
{
    persistenceQueue().enqueue([turn = *this, key, storageNamespace] {
        SessionStateFile::write(checkpointFile(key, storageNamespace), turn);
    });
}

void AgentInterruptedTurnState::saveInBackground(QString sessionID, std::optional<QString> model,
                                                 QList<AgentMessage> messages, QString key,
                                                 QString storageNamespace)
{
    persistenceQueue().enqueue([=, messages = std::move(messages)] {
        SessionStateFile::write(checkpointFile(key, storageNamespace),
                                from(sessionID, model, messages));
    });
}

std::optional<AgentInterruptedTurnState>
AgentInterruptedTurnState::load(const QString &key, const QString &storageNamespace)
{
    return SessionStateFile::read<AgentInterruptedTurnState>(
        checkpointFile(key, storageNamespace));
}

QFuture<std::optional<AgentInterruptedTurnState>>
AgentInterruptedTurnState::loadAsync(const QString &key, const QString &storageNamespace)
{
    // Off the caller's thread, but not behind the queued writes: a plain read, as `load`.
    auto promise = std::make_shared<QPromise<std::optional<AgentInterruptedTurnState>>>();
    QFuture<std::optional<AgentInterruptedTurnState>> future = promise->future();
    promise->start();
    std::thread([promise, key, storageNamespace] {
        promise->addResult(load(key, storageNamespace));
        promise->finish();
    }).detach();
    return future;
}

void AgentInterruptedTurnState::deleteState(const QString &key, const QString &storageNamespace)
{
    persistenceQueue().run([key, storageNamespace] {
        QFile::remove(checkpointFile(key, storageNamespace));
    });
}

void AgentInterruptedTurnState::deleteInBackground(const QString &key,
                                                   const QString &storageNamespace)
{
    persistenceQueue().enqueue([key, storageNamespace] {
        QFile::remove(checkpointFile(key, storageNamespace));
    });
}

void AgentInterruptedTurnState::deleteAllNamespaces(const QString &key)
{
    persistenceQueue().run([key] {
        QFile::remove(checkpointFile(key, QString()));
        const QString directory = AgentSessionState::storageDirectory();
        const QString prefix = AgentSessionState::fileStem(key) + u"__";
        const QStringList names
            = QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (name.startsWith(prefix) && name.endsWith(u"_interrupted.json"))
                QFile::remove(directory + u'/' + name);
        }
    });
}

void AgentInterruptedTurnState::migrateLegacyFiles(const QString &key,
                                                   const QString &storageNamespace)
{
    if (storageNamespace.isEmpty())
        return;
    persistenceQueue().run([key, storageNamespace] {
        AgentSessionState::migrateFile(checkpointFile(key, QString()),
                                       checkpointFile(key, storageNamespace));
    });
}

} // namespace kestrune
