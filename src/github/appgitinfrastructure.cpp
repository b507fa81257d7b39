#include "github/appgitinfrastructure.h"

namespace kestrune::AppGitInfrastructure {

std::optional<QString> credentialOwnerNamespace(const QString &bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return std::nullopt;
    return bundleIdentifier;
}

} // namespace kestrune::AppGitInfrastructure
