#pragma once

#include "git/credentials/gitcredentialreceiptstoring.h"

#include <QString>

namespace kestrune {

// The live receipt store: one Secret Service item per receipt, reached through libsecret
// directly (QtKeychain cannot list the items of a service), under a schema of service, account
// and host. The item's secret is the receipt's JSON; its account is
// `GitCredentialReceiptRecord::account` of the receipt's identity. Records are read as
// `GitCredentialReceiptRecord` says: only those proven invalid are deleted. Every Secret Service
// failure is `unavailable`. The blocking libsecret calls run on Qt's thread pool and the
// coroutines resume on the calling thread; calls are independent.
class GitCredentialReceiptStore final : public GitCredentialReceiptStoring
{
public:
    explicit GitCredentialReceiptStore(QString service = defaultService());

    // "com.maplebrook.kestrune.git-credential-ownership"
    static QString serviceName();
    // The service name qualified for the data root, like the other keychain services.
    static QString defaultService();

    QCoro::Task<GitCredentialReceiptResult<std::optional<GitCredentialReceipt>>>
    load(QString host, QString login, QString ownerNamespace) override;
    QCoro::Task<GitCredentialReceiptResult<QList<GitCredentialReceipt>>>
    loadAll(QString host) override;
    QCoro::Task<GitCredentialReceiptResult<void>> save(GitCredentialReceipt receipt) override;
    QCoro::Task<GitCredentialReceiptResult<void>>
    remove(QString host, QString login, QString ownerNamespace) override;

private:
    const QString m_service;
};

} // namespace kestrune
