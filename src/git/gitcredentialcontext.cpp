#include "git/gitcredentialcontext.h"

namespace kestrune {

QCoro::Task<GitCredentialContextResult> UnavailableGitCredentialContextProvider::credentialContext()
{
    co_return std::optional<GitCredentialContext>();
}

} // namespace kestrune
