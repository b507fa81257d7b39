#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QString>

namespace kestrune {

// The record that this system saved a credential in the helper itself: no token, only its
// fingerprint. Identified by host, login and owner namespace together.
struct GitCredentialReceipt
{
    enum class State { pending, verified };

    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QString host;
    QString login;
    QString tokenFingerprint; // GitCredentialCoordinator::fingerprint of the token
    QString ownerNamespace;
    State state = State::pending;

    // All six keys required; other keys ignored. The version is not checked here.
    static JsonResult<GitCredentialReceipt> fromJson(const QJsonValue &value,
                                                     const QString &path = {});
    QJsonObject toJson() const;

    bool operator==(const GitCredentialReceipt &) const = default;
};

template<>
struct RawValues<GitCredentialReceipt::State>
{
    static constexpr std::array values {
        std::pair {GitCredentialReceipt::State::pending, "pending"},
        std::pair {GitCredentialReceipt::State::verified, "verified"},
    };
};

} // namespace kestrune
