#pragma once

#include <QString>

namespace kestrune {

// The one credential helper that holds the managed GitHub token: git's libsecret helper, built
// into the build folder by scripts/setup and named by absolute path, so neither the user's
// helpers nor a plain-text store ever see the token.
inline QString managedCredentialHelperPath()
{
    return QStringLiteral(KESTRUNE_GIT_CREDENTIAL_HELPER);
}

} // namespace kestrune
