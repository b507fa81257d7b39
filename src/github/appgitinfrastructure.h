#pragma once

#include <QString>

#include <optional>

namespace kestrune::AppGitInfrastructure {

// The owner namespace of the application's credential coordinator: its bundle identifier, which
// must not be empty (none then).
std::optional<QString> credentialOwnerNamespace(const QString &bundleIdentifier);

} // namespace kestrune::AppGitInfrastructure
