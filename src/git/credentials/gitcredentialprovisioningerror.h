#pragma once

#include "git/credentials/gitcancellableerror.h"

#include <QString>

namespace kestrune {

// Why `connect` could not put the token in the credential helper. No case carries the token or
// git's output.
enum class GitCredentialProvisioningError {
    conflictingUnownedCredential,
    verificationFailed,
    helperUnavailable,
    helperTimedOut,
    ownershipRecordUnavailable,
    invalidCredential,
};

QString description(GitCredentialProvisioningError error);

using GitCredentialProvisioningFailure = GitCancellableError<GitCredentialProvisioningError>;

} // namespace kestrune
