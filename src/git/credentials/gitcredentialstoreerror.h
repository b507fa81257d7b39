#pragma once

#include "git/credentials/gitcancellableerror.h"

#include <QString>

namespace kestrune {

// Why an exchange with the git credential helper failed. No case carries git's output: the
// answer of a lookup holds the token.
enum class GitCredentialStoreError { invalidField, helperFailure, malformedResponse, timedOut };

QString description(GitCredentialStoreError error);

using GitCredentialStoreFailure = GitCancellableError<GitCredentialStoreError>;

} // namespace kestrune
