#pragma once

#include "git/credentials/gitcredentialreceipt.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrune {

// How one stored receipt record reads. Only a record proven invalid may be deleted: one that
// claims this version and does not decode or belongs under another account, or one with a
// version below any ever written. A record this version cannot read, or one written by a newer
// version, is skipped and kept, so an older copy of the application never erases a newer one's
// receipts (whose tokens would then stay in the helper with no owner record).
struct GitCredentialReceiptRecord
{
    enum class Verdict { valid, unreadable, newer, invalid };

    Verdict verdict = Verdict::unreadable;
    std::optional<GitCredentialReceipt> receipt; // for valid

    // `account` is the account the record is stored under.
    static GitCredentialReceiptRecord read(const QString &account, const QByteArray &data);
    // The lowercase hexadecimal SHA-256 of host, NUL, login, NUL, owner namespace (UTF-8).
    static QString account(const QString &host, const QString &login,
                           const QString &ownerNamespace);
};

} // namespace kestrune
