#pragma once

#include "git/credentials/gitcancellableerror.h"

#include <QList>
#include <QString>

namespace kestrune {

// One login whose owned credential could not be cleaned up or forgotten; its receipt stays.
struct GitCredentialCleanupFailure
{
    enum class Reason {
        credentialChanged,  // the helper holds another token for the login; left alone
        helperUnavailable,  // the helper or the receipt store failed, or the erasure was not seen
        removalUnconfirmed, // a verified receipt whose credential the helper no longer has
    };

    QString login;
    Reason reason = Reason::helperUnavailable;

    bool operator==(const GitCredentialCleanupFailure &) const = default;
};

struct GitCredentialCleanupError
{
    enum class Kind { incomplete, ownershipRecordsUnavailable };

    Kind kind = Kind::incomplete;
    QList<GitCredentialCleanupFailure> failures; // for incomplete, in the receipts' order

    static GitCredentialCleanupError incomplete(QList<GitCredentialCleanupFailure> failures)
    {
        return {Kind::incomplete, std::move(failures)};
    }
    static GitCredentialCleanupError ownershipRecordsUnavailable()
    {
        return {Kind::ownershipRecordsUnavailable, {}};
    }

    QString description() const;
    bool operator==(const GitCredentialCleanupError &) const = default;
};

using GitCredentialCleanupCancellableError = GitCancellableError<GitCredentialCleanupError>;

} // namespace kestrune
