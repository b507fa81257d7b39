#pragma once

#include "git/gitcommanderror.h"
#include "git/gitcommandresult.h"
#include "git/gitenvironmentoverrides.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <expected>
#include <stop_token>

namespace kestrune {

using GitRunResult = std::expected<GitCommandResult, GitCommandError>;

// The git executor's capabilities, each refining the one before, so a component asks for no more
// than it uses. `arguments` are git's only (never the executable); `directory` is the child's
// working directory. A non-zero exit is a result, not an error. A stopped token stops the child
// and fails the run with `cancelled` once the child has gone. Implementations serve any number
// of concurrent runs.
class GitCommandExecuting
{
public:
    virtual ~GitCommandExecuting() = default;

    virtual QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                          std::stop_token cancellation = {}) = 0;
};

class GitEnvironmentCommandExecuting : public GitCommandExecuting
{
public:
    using GitCommandExecuting::run;
    virtual QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                          GitEnvironmentOverrides environment,
                                          std::stop_token cancellation = {}) = 0;
};

class GitInputCommandExecuting : public GitEnvironmentCommandExecuting
{
public:
    using GitEnvironmentCommandExecuting::run;
    virtual QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                          GitEnvironmentOverrides environment,
                                          QByteArray standardInput,
                                          std::stop_token cancellation = {}) = 0;
};

class GitBoundedCommandExecuting : public GitInputCommandExecuting
{
public:
    // Fails with `limitExceeded` once either stream passes `maximumOutputBytes` (the child is then
    // stopped), and at once, launching nothing, for a negative bound.
    virtual QCoro::Task<GitRunResult> runBounded(QStringList arguments, QString directory,
                                                 GitEnvironmentOverrides environment,
                                                 QByteArray standardInput, qint64 maximumOutputBytes,
                                                 std::stop_token cancellation = {}) = 0;
};

} // namespace kestrune
