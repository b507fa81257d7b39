#pragma once

#include "git/credentials/gitcredentialcleanuperror.h"
#include "git/credentials/gitcredentialprovisioningerror.h"

#include <QCoroTask>
#include <QString>

#include <expected>
#include <optional>

namespace kestrune {

using GitCredentialConnectResult = std::expected<void, GitCredentialProvisioningFailure>;
using GitCredentialCleanupResult = std::expected<void, GitCredentialCleanupCancellableError>;

// How the GitHub integration tells the credential coordinator about its account.
class GitCredentialLifecycle
{
public:
    virtual ~GitCredentialLifecycle() = default;

    // Puts the token in the helper for the login and verifies it.
    virtual QCoro::Task<GitCredentialConnectResult> connect(QString login, QString token) = 0;
    // Forgets the account at once and removes this system's credentials from the helper.
    virtual QCoro::Task<GitCredentialCleanupResult> disconnect() = 0;
    // Removes this system's credentials except the kept login's.
    virtual QCoro::Task<GitCredentialCleanupResult>
    reconcileOwnedCredentials(std::optional<QString> keeping) = 0;
    // Drops receipts whose credential the helper can no longer confirm.
    virtual QCoro::Task<GitCredentialCleanupResult>
    forgetUnconfirmedCredentials(std::optional<QString> keeping) = 0;
};

} // namespace kestrune
