#pragma once

#include "git/commandexecuting.h"

namespace kestrune::git {

// The live blocking runner over the core process layer: standard input written and closed,
// both output streams drained as they fill, no output bound, no time limit. Stateless.
class ProcessCommandExecutor final : public InputEnvironmentCommandExecuting
{
public:
    CommandResult run(const QString &executable, const QStringList &arguments,
                      const std::optional<QString> &workingDirectory) override;
    CommandResult run(const QString &executable, const QStringList &arguments,
                      const std::optional<QString> &workingDirectory,
                      const QProcessEnvironment &environment) override;
    CommandResult run(const QString &executable, const QStringList &arguments,
                      const std::optional<QString> &workingDirectory,
                      const QProcessEnvironment &environment,
                      const QByteArray &standardInput) override;
};

} // namespace kestrune::git
