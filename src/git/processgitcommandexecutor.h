#pragma once

#include "git/commandexecuting.h"
#include "git/gitcommandexecuting.h"

#include <QProcessEnvironment>

#include <memory>
#include <optional>

namespace kestrune {

class UserToolPathResolving;

// The one road by which the git module runs git. The child's environment is the base
// environment, then the run's overrides, then the PATH rebuilt by the tool-path resolver (on a
// pool thread, since the first call probes the login shell). Children start through the core
// process layer; a stopped token or an output bound that is passed stops the child's tree
// (SIGTERM, then SIGKILL after a grace period) and the run fails once the child has gone.
//
// The injected backend hands the same composed command to a blocking runner on a pool thread
// instead; a stopped token then ends the run at once while the runner's call finishes unseen,
// and the bound is checked on the finished output.
//
// Immutable after construction; any number of concurrent runs from any thread. The resolver
// must outlive the executor.
class ProcessGitCommandExecutor final : public GitBoundedCommandExecuting
{
public:
    // `environment` absent: nonInteractiveEnvironment() taken once now.
    ProcessGitCommandExecutor(QString executable, std::optional<QProcessEnvironment> environment,
                              UserToolPathResolving &toolPath);
    ProcessGitCommandExecutor(std::shared_ptr<git::InputEnvironmentCommandExecuting> executor,
                              UserToolPathResolving &toolPath);

    static QString defaultExecutable(); // "/usr/bin/git"
    // The application's environment made non-interactive: no terminal prompt, askpass programs
    // that always fail, no optional locks, and without the variables that point git at a
    // particular repository, index or object store (an application started from a git hook
    // must not run every command against that repository).
    static QProcessEnvironment nonInteractiveEnvironment();

    QProcessEnvironment baseEnvironment() const { return m_baseEnvironment; }

    using GitBoundedCommandExecuting::run;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  std::stop_token cancellation = {}) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment,
                                  std::stop_token cancellation = {}) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment, QByteArray standardInput,
                                  std::stop_token cancellation = {}) override;
    QCoro::Task<GitRunResult> runBounded(QStringList arguments, QString directory,
                                         GitEnvironmentOverrides environment,
                                         QByteArray standardInput, qint64 maximumOutputBytes,
                                         std::stop_token cancellation = {}) override;

private:
    QString m_executable; // empty for the injected backend
    std::shared_ptr<git::InputEnvironmentCommandExecuting> m_injected;
    QProcessEnvironment m_baseEnvironment;
    UserToolPathResolving *m_toolPath;
};

} // namespace kestrune
