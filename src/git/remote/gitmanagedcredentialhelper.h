#pragma once

#include <QString>
#include <QtGlobal>

namespace kestrune {

// The one credential helper that holds the managed GitHub token: git's libsecret helper, built
// into the build folder by scripts/setup and named by absolute path, so neither the user's
// helpers nor a plain-text store ever see the token. KESTRUNE_GIT_CREDENTIAL_HELPER may name
// another absolute path (tests use a fake helper); git runs the helper through the shell, so a
// path holding white space is not taken.
inline QString managedCredentialHelperPath()
{
    const QString named = qEnvironmentVariable("KESTRUNE_GIT_CREDENTIAL_HELPER");
    if (named.startsWith(u'/') && !named.contains(u' ') && !named.contains(u'\t')
        && !named.contains(u'\n'))
        return named;
    return QStringLiteral(KESTRUNE_GIT_CREDENTIAL_HELPER);
}

} // namespace kestrune
