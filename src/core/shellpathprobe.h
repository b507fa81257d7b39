#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Starts the user's login shell once as a login, interactive shell that prints its PATH between
// two marker lines, and reads the entries back. Blocks the calling thread for at most `timeout`
// plus the stop grace.
namespace kestrune::ShellPathProbe {

inline constexpr char beginMarker[] = "__KESTRUNE_SHELL_PATH_BEGIN__";
inline constexpr char endMarker[] = "__KESTRUNE_SHELL_PATH_END__";

// The absolute PATH entries of the login shell, or none on any failure.
std::optional<QStringList> run(const QString &shell, const QProcessEnvironment &environment,
                               std::chrono::milliseconds timeout);

// The entries between the last begin marker and the end marker two lines after it.
std::optional<QStringList> entries(const QString &output);

} // namespace kestrune::ShellPathProbe
