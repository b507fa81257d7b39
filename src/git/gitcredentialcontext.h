#pragma once

#include "git/gitprovidererror.h"

#include <QCoroTask>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace kestrune {

// The managed GitHub credential of a remote run: whose token the credential helper holds, and
// how to mask it in git's output.
struct GitCredentialContext
{
    QString login;
    std::function<QString(const QString &)> redactDiagnostic;
};

using GitCredentialContextResult = std::expected<std::optional<GitCredentialContext>, GitProviderError>;

// Supplies the credential context of remote runs; none when no managed credential applies.
class GitCredentialContextProviding
{
public:
    virtual ~GitCredentialContextProviding() = default;
    virtual QCoro::Task<GitCredentialContextResult> credentialContext() = 0;
};

// A provider that never supplies a credential context.
class UnavailableGitCredentialContextProvider final : public GitCredentialContextProviding
{
public:
    QCoro::Task<GitCredentialContextResult> credentialContext() override;
};

} // namespace kestrune
