#pragma once

#include <QString>

#include <optional>

// What the application knows about its own command-line tool, and the settings suite name.
namespace kestrune::CLIConfig {

inline QString requiredCLIVersion() { return QStringLiteral("1.36.0"); }
inline QString binaryName() { return QStringLiteral("kestrune"); }
inline QString managedBinaryRelativePath() { return QStringLiteral(".local/bin/kestrune"); }

// "net.kestrune.macos", or "net.kestrune.macos.debug" while KESTRUNE_DATA_DIR is set and not
// blank, so a run with its own data folder never touches a normal run's preferences.
QString sharedDefaultsSuiteName();
QString resolveSuiteName(const std::optional<QString> &dataDirectory);

} // namespace kestrune::CLIConfig

namespace kestrune::BranchDisplayName {

// `name` without the configured session-branch prefix, unless nothing would remain.
QString strippingConfiguredPrefix(const QString &name, const QString &prefix);

} // namespace kestrune::BranchDisplayName
