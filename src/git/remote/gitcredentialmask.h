#pragma once

#include <QString>

// Keeps user names and passwords written into http and https URLs out of messages built from
// git's output.
namespace kestrune::GitCredentialMask {

// `text` with the user information of every http or https URL replaced by "[REDACTED]"; the
// scheme and what follows the "@" stay. The user information runs to the last "@" before a
// blank, so a password holding "/" or "@" is masked whole.
QString masked(const QString &text);

} // namespace kestrune::GitCredentialMask
