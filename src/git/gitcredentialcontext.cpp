#include "git/gitcredentialcontext.h"

namespace kestrune {

QCoro::Task<GitCredentialContextResult> UnavailableGitCredentialContextProvider::credentialContext(std::stop_token)
{
    co_return std::optional<GitCredentialContext>();
}

} // namespace kestrune
