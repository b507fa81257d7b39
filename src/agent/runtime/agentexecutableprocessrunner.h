#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <stop_token>

namespace kestrune {

struct AgentExecutableProcessInvocation
{
    QString executablePath;
    QStringList arguments;
    QProcessEnvironment environment; // the child's whole environment, nothing added
    double timeout = 0;              // seconds

    bool operator==(const AgentExecutableProcessInvocation &) const = default;
};

struct AgentExecutableProcessResult
{
    QString stdout;        // UTF-8, invalid sequences replaced
    QString stderr;        // also the reason when the program could not be started
    qint32 exitCode = -1;  // the exit code or ending signal; -1 when none was reported
    bool timedOut = false; // still running when the time limit passed

    bool operator==(const AgentExecutableProcessResult &) const = default;
};

// Runs one short command to its end and collects what it printed; never fails. At the time
// limit the child gets SIGTERM, 0.25 s later SIGKILL, and the result comes at most 1 s after
// that. Output is collected until 0.25 s after the child ended, even when a descendant keeps
// the pipes open. A stopped token sends SIGTERM and SIGKILL at once. Standard input is the
// null device; the child runs in a session of its own. Signals reach the child only, not its
// descendants.
namespace AgentExecutableProcessRunner {

QCoro::Task<AgentExecutableProcessResult> run(AgentExecutableProcessInvocation invocation,
                                              std::stop_token cancellation = {});

} // namespace AgentExecutableProcessRunner

} // namespace kestrune
