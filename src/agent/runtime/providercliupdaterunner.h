#pragma once

#include "agent/runtime/agentexecutableprocessrunner.h"

#include <QCoroTask>
#include <QProcessEnvironment>

#include <functional>
#include <optional>

namespace kestrune {

enum class ProviderCLIUpdateOutcome { succeeded, failed, timedOut };

// Runs an agent tool's update command directly (no shell), with the tool's resolved path in
// place of its name and the agent environment. Immutable; runs are independent.
class ProviderCLIUpdateRunner
{
public:
    using RunProcess =
        std::function<QCoro::Task<AgentExecutableProcessResult>(AgentExecutableProcessInvocation)>;

    static constexpr double defaultTimeout = 180.0;

    explicit ProviderCLIUpdateRunner(
        double timeout = defaultTimeout,
        QProcessEnvironment baseEnvironment = QProcessEnvironment::systemEnvironment());
    ProviderCLIUpdateRunner(double timeout, QProcessEnvironment baseEnvironment,
                            RunProcess runProcess);

    // "claude install latest" with the tool at `invocationPath` runs that path with "install"
    // and "latest". Failed when there is no absolute tool path or the command has no arguments.
    QCoro::Task<ProviderCLIUpdateOutcome> run(QString command,
                                              std::optional<QString> invocationPath) const;

    static std::optional<AgentExecutableProcessInvocation>
    processInvocation(const QString &command, const std::optional<QString> &invocationPath,
                      double timeout, const QProcessEnvironment &environment);

private:
    const double m_timeout;
    const QProcessEnvironment m_baseEnvironment;
    const RunProcess m_runProcess;
};

} // namespace kestrune
