#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Finds, once per process, the "usr/bin" folder of the selected developer tools that holds a
// working git, so that agent utility runs can put it before /usr/bin. On a machine without
// xcode-select the answer is none.
namespace kestrune::DeveloperToolDirectoryResolver {

// The cached answer; the first caller waits for one xcode-select run (at most about 5 s).
std::optional<QString> sharedGitDirectory();

// The folder for what `xcode-select -p` printed: its "usr/bin" when the output is an absolute
// path, that folder is not /usr/bin itself and it holds an executable git; none otherwise.
std::optional<QString> gitDirectory(const std::optional<QString> &developerDirectoryOutput);

// Runs the program with standard input and error on the null device, stops it after 5 s, and
// returns its standard output when it exited with 0.
std::optional<QString> runCommand(const QString &executablePath, const QStringList &arguments);

} // namespace kestrune::DeveloperToolDirectoryResolver
