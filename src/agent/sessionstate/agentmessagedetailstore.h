#pragma once

#include "agent/agentmessagedetailreference.h"
#include "agent/sessionstate/agentmessagedetail.h"
#include "agent/sessionstate/agentmessagedetailstoreerror.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <expected>

// The side files of message details, under "details/<storage id>/<session id>/<message id>/" in
// the session storage folder: one "<detail id as URL-safe base64>.json" per detail. A new message
// folder is staged in a hidden folder beside it and renamed into place, so it appears complete or
// not at all; later saves replace single files atomically. Blocking file work on the calling
// thread; no state, no lock.
namespace kestrune::AgentMessageDetailStore {

// Adds or replaces the details of one message (an empty map touches nothing).
std::expected<void, AgentMessageDetailStoreError>
save(const QMap<QString, AgentMessageDetail> &details, const QString &storageID,
     const QString &sessionID, const QString &messageID);

// The detail, from its own file, else from the message's file of the older layout.
std::expected<AgentMessageDetail, AgentMessageDetailStoreError>
load(const AgentMessageDetailReference &reference);

// Whether every one of the details is stored for the message (true for none). Answers from the
// files' existence; reads the older message file only for ids not found.
bool containsDetails(const QSet<QString> &detailIDs, const QString &storageID,
                     const QString &sessionID, const QString &messageID);

// Removes every side file of the storage id of `key` and `storageNamespace`.
void removeAll(const QString &key, const QString &storageNamespace = QString());
// Removes the side files of `key` in every namespace.
void removeAllNamespaces(const QString &key);

// The file in which the older layout kept all details of the reference's message.
QString legacyMessageFileURL(const AgentMessageDetailReference &reference);

// An identifier as one folder name: "/" and ":" become "_"; "", "." and ".." become ":", ":."
// and ":.." (names the replacement cannot produce), so no identifier can leave the folder.
QString pathComponent(const QString &identifier);
// A detail id as a file name: URL-safe base64 of its UTF-8 without padding, "_" when empty.
QString safeDetailID(const QString &detailID);

} // namespace kestrune::AgentMessageDetailStore
