#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// Where the per-user data lives: KESTRUNE_DATA_DIR, else KESTRUNE_CONFIG_DIR (each trimmed and
// ignored when blank), else ~/.kestrune. Pure functions of the home folder and the environment;
// nothing here creates a folder.
namespace kestrune::KestruneDataRoot {

inline constexpr char16_t debugBundleSuffix[] = u".debug";
inline constexpr char16_t isolatedNameSuffix[] = u".debug";
inline constexpr char16_t debugDirectoryName[] = u".kestrune-debug";
inline constexpr char16_t defaultDirectoryName[] = u".kestrune";
inline constexpr char16_t overriddenSupportDirectoryName[] = u"support";
inline constexpr char16_t applicationSupportDirectoryName[] = u"Kestrune";

// The data root of the current user and process environment.
QString directory();
// Honours the process environment only when `home` is the real home folder.
QString directory(const QString &home);
QString directory(const QString &home, const QProcessEnvironment &environment);

// The folder for data that would live in the system's Application Support folder:
// $XDG_DATA_HOME/Kestrune here, or the data root's "support" folder under KESTRUNE_DATA_DIR.
QString applicationSupportDirectory();
QString applicationSupportDirectory(const QString &systemApplicationSupport,
                                    const QProcessEnvironment &environment);

// The data root of a debug build (bundle identifier ending in ".debug"), else none.
std::optional<QString> isolatedRoot(const std::optional<QString> &bundleIdentifier,
                                    const QString &home);

// A keychain service or settings suite name, suffixed while KESTRUNE_DATA_DIR overrides the root.
QString qualified(const QString &name);
QString qualified(const QString &name, const QProcessEnvironment &environment);

// The trimmed value of an override variable, or none when it is unset or blank.
std::optional<QString> overrideValue(const QProcessEnvironment &environment, const QString &name);

} // namespace kestrune::KestruneDataRoot
