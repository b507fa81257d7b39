#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The folders where developer tools are looked for and that go on a child process's PATH.
// Recomputed on every call, so tools installed while the application runs are found.
namespace kestrune::ToolSearchDirectories {

// The user's login shell: the user database's, else $SHELL when absolute, else /bin/bash when
// SHELL is not set at all.
std::optional<QString> loginShellPath();

// Every folder in which a tool may be found, in search order (may hold duplicates).
QStringList searchDirectories(const QProcessEnvironment &environment);
// The folders put on a child process's PATH (may hold duplicates).
QStringList runtimeDirectories(const QProcessEnvironment &environment);

// HOME from `environment` when present (even empty), else the user's home folder.
QString homeDirectory(const QProcessEnvironment &environment);
QStringList defaultDirectories(const QString &home);
QStringList pathDirectories(const QProcessEnvironment &environment);

// Scanning a version manager's folder reads at most this many entries.
inline constexpr int maximumScannedEntries = 64;

} // namespace kestrune::ToolSearchDirectories
