#pragma once

#include "agent/agentsessionstate.h"

#include "core/jsonreader.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

class AgentMessage;
class SerialQueue;

// A turn that was cut off before it finished and can be taken up again. The date is written with
// whole seconds.
struct AgentInterruptedTurnState
{
    QString sessionID;
    std::optional<QString> model;
    QList<AgentSessionState::SavedMessage> messages;
    QDateTime savedAt;

    static JsonResult<AgentInterruptedTurnState> fromJson(const QJsonValue &value,
                                                          const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentInterruptedTurnState &) const = default;

    // Checkpoint files (sessionstate/agentinterruptedturnstatefiles.cpp):
    // "<file stem>_interrupted.json" in the session storage folder. Writes, deletes and moves run
    // on their own serial queue, in the order they were asked for; nothing is reported.

    // The checkpoint of live messages, dated now.
    static AgentInterruptedTurnState from(QString sessionID, std::optional<QString> model,
                                          const QList<AgentMessage> &messages);
    QList<AgentMessage> toMessages() const;
    // The text of the last user message, when it has any.
    std::optional<QString> latestUserText() const;
    // The texts of the assistant messages' blocks, one per line, when there are any.
    std::optional<QString> assistantPreviewText() const;

    // The serial queue "net.kestrune.agent.interrupted-turn-persistence".
    static SerialQueue &persistenceQueue();
    // Waits for the queue.
    void save(const QString &key, const QString &storageNamespace = QString()) const;
    void saveInBackground(const QString &key, const QString &storageNamespace = QString()) const;
    // Converts the messages and takes the date on the queue.
    static void saveInBackground(QString sessionID, std::optional<QString> model,
                                 QList<AgentMessage> messages, QString key,
                                 QString storageNamespace);
    // Reads without the queue.
    static std::optional<AgentInterruptedTurnState>
    load(const QString &key, const QString &storageNamespace = QString());
    static QFuture<std::optional<AgentInterruptedTurnState>>
    loadAsync(const QString &key, const QString &storageNamespace = QString());
    static void deleteState(const QString &key, const QString &storageNamespace = QString());
    static void deleteInBackground(const QString &key,
                                   const QString &storageNamespace = QString());
    // The key's checkpoint and its checkpoint in every namespace.
    static void deleteAllNamespaces(const QString &key);
    // Moves the key's checkpoint to the namespace's name when that name is free.
    static void migrateLegacyFiles(const QString &key, const QString &storageNamespace);
};

} // namespace kestrune
