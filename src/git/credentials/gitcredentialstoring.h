#pragma once

#include "git/credentials/gitcredential.h"
#include "git/credentials/gitcredentialstoreerror.h"

#include <QCoroTask>
#include <QString>

#include <expected>
#include <optional>
#include <stop_token>

namespace kestrune {

using GitCredentialLookupResult = std::expected<std::optional<GitCredential>, GitCredentialStoreFailure>;
using GitCredentialChangeResult = std::expected<void, GitCredentialStoreFailure>;

// The credential coordinator's view of the git credential helper. A stopped token ends a call
// with cancellation.
class GitCredentialStoring
{
public:
    virtual ~GitCredentialStoring() = default;

    // The credential the helper holds for the host and login, or none.
    virtual QCoro::Task<GitCredentialLookupResult> lookup(QString host, QString login,
                                                          std::stop_token cancellation = {}) = 0;
    // Has the helper store the credential.
    virtual QCoro::Task<GitCredentialChangeResult> approve(GitCredential credential,
                                                           std::stop_token cancellation = {}) = 0;
    // Has the helper erase the credential.
    virtual QCoro::Task<GitCredentialChangeResult> reject(GitCredential credential,
                                                          std::stop_token cancellation = {}) = 0;
};

} // namespace kestrune
