#include "git/gitcommitidentityproviding.h"

namespace kestrune {

QCoro::Task<GitCommitIdentityResult> UnconfiguredGitCommitIdentityProvider::commitIdentity()
{
    co_return std::optional<GitCommitIdentity>();
}

} // namespace kestrune
