#pragma once

#include "git/gitprovidererror.h"

#include <QCoroTask>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>

namespace kestrune {

// The managed GitHub credential of a remote run: whose token the credential helper holds, and
// how to mask it in git's output.
struct GitCredentialContext
{
    QString login;
    std::function<QString(const QString &)> redactDiagnostic; // callable from any thread

    QString redacting(const QString &text) const { return redactDiagnostic(text); }
};

using GitCredentialContextResult = std::expected<std::optional<GitCredentialContext>, GitProviderError>;

// Supplies the credential context of remote runs; none when no managed credential applies. A
// stopped token ends the request with cancellation.
class GitCredentialContextProviding
{
public:
    virtual ~GitCredentialContextProviding() = default;
    virtual QCoro::Task<GitCredentialContextResult>
    credentialContext(std::stop_token cancellation = {}) = 0;
};

// A provider that never supplies a credential context.
class UnavailableGitCredentialContextProvider final : public GitCredentialContextProviding
{
public:
    QCoro::Task<GitCredentialContextResult>
    credentialContext(std::stop_token cancellation = {}) override;
};

} // namespace kestrune
