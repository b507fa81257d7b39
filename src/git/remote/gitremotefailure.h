#pragma once

#include "git/gitremoterecoverytarget.h"
#include "git/remote/gitremotetransport.h"

#include <QString>

#include <optional>

namespace kestrune {

// A failed remote git operation: what was done, why it failed (from git's words and the
// remote's transport), git's words made safe to show and log, and, only when GitHub refused the
// SSH key, the remote URL that may be switched to HTTPS.
struct GitRemoteFailure {
    struct Operation {
        enum class Kind { fetch, pull, push, publish, clone, probe };

        Kind kind = Kind::probe;
        QString remote; // fetch, pull, push, publish

        static Operation fetch(const QString &remote) { return {Kind::fetch, remote}; }
        static Operation pull(const QString &remote) { return {Kind::pull, remote}; }
        static Operation push(const QString &remote) { return {Kind::push, remote}; }
        static Operation publish(const QString &remote) { return {Kind::publish, remote}; }
        static Operation clone() { return {Kind::clone, {}}; }
        static Operation probe() { return {Kind::probe, {}}; }

        bool operator==(const Operation &) const = default;
    };

    enum class Kind {
        sshPublicKeyRejected,
        hostKeyFailure,
        networkFailure,
        httpsAuthenticationOrAuthorization,
        toolchainFailure,
        credentialSetup,
        cancelled,
        otherGitFailure,
    };

    // Longest diagnostic kept, in user-perceived characters.
    static constexpr qsizetype diagnosticLimit = 4096;

    Operation operation;
    Kind kind = Kind::otherGitFailure;
    QString diagnostic;                                    // sanitised
    std::optional<GitRemoteRecoveryTarget> recoveryTarget; // sshPublicKeyRejected only

    // Sanitises `diagnostic`; keeps the target only for sshPublicKeyRejected.
    static GitRemoteFailure make(Operation operation, Kind kind, const QString &diagnostic,
                                 std::optional<GitRemoteRecoveryTarget> recoveryTarget = {});
    static GitRemoteFailure cancelled(Operation operation);
    static GitRemoteFailure credentialSetup(Operation operation, const QString &diagnostic);
    // Sorts git's raw diagnostic: toolchain, then host key, then network markers, then the
    // authentication markers of the transport's kind.
    static GitRemoteFailure classify(Operation operation, const GitRemoteTransport &transport,
                                     const QString &diagnostic,
                                     std::optional<GitRemoteRecoveryTarget> recoveryTarget = {});

    // Masks credentials, makes one line, trims and bounds the text.
    static QString sanitize(const QString &diagnostic);

    QString description() const { return diagnostic; }

    bool operator==(const GitRemoteFailure &) const = default;
};

} // namespace kestrune
