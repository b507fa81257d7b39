#pragma once

#include "git/credentials/gitcredentialreceipt.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace kestrune {

// The receipt store's only error (the live store is the GitHub integration's).
enum class GitCredentialReceiptStoreError { unavailable };

QString description(GitCredentialReceiptStoreError error);

template<typename T>
using GitCredentialReceiptResult = std::expected<T, GitCredentialReceiptStoreError>;

// Where the credential coordinator keeps its ownership receipts. A store holds at most one
// receipt per identity; a record it cannot use is never returned, and `load` and `loadAll` never
// return a receipt under an identity other than its own.
class GitCredentialReceiptStoring
{
public:
    virtual ~GitCredentialReceiptStoring() = default;

    virtual QCoro::Task<GitCredentialReceiptResult<std::optional<GitCredentialReceipt>>>
    load(QString host, QString login, QString ownerNamespace) = 0;
    // Every receipt of the host, of every login and owner namespace.
    virtual QCoro::Task<GitCredentialReceiptResult<QList<GitCredentialReceipt>>>
    loadAll(QString host) = 0;
    // Replaces the receipt of the same identity.
    virtual QCoro::Task<GitCredentialReceiptResult<void>> save(GitCredentialReceipt receipt) = 0;
    // Removing a receipt that does not exist succeeds.
    virtual QCoro::Task<GitCredentialReceiptResult<void>>
    remove(QString host, QString login, QString ownerNamespace) = 0;
};

} // namespace kestrune
