#pragma once

#include <QString>

namespace kestrune {

// One HTTPS credential of the git credential helper: a GitHub login and its token (`secret`).
struct GitCredential
{
    QString host;
    QString login;  // sent to git as "username"
    QString secret; // sent to git as "password", only on standard input

    // "GitCredential(host: <host>, login: <login>, secret: <redacted>)"; never the secret.
    QString description() const;

    bool operator==(const GitCredential &) const = default;
};

} // namespace kestrune
