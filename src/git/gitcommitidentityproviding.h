#pragma once

#include "git/gitcommitidentity.h"
#include "git/gitprovidererror.h"

#include <QCoroTask>

#include <expected>
#include <optional>

namespace kestrune {

using GitCommitIdentityResult = std::expected<std::optional<GitCommitIdentity>, GitProviderError>;

// Supplies the commit identity the user saved, or none. May be asked concurrently.
class GitCommitIdentityProviding
{
public:
    virtual ~GitCommitIdentityProviding() = default;
    virtual QCoro::Task<GitCommitIdentityResult> commitIdentity() = 0;
};

// The settings layer's store of the saved identity.
class GitCommitIdentityStoring : public GitCommitIdentityProviding
{
public:
    virtual QCoro::Task<std::expected<void, GitProviderError>>
    saveCommitIdentity(GitCommitIdentity identity) = 0;
    virtual QCoro::Task<std::expected<void, GitProviderError>> clearCommitIdentity() = 0;
};

// A provider that never has an identity.
class UnconfiguredGitCommitIdentityProvider final : public GitCommitIdentityProviding
{
public:
    QCoro::Task<GitCommitIdentityResult> commitIdentity() override;
};

} // namespace kestrune
