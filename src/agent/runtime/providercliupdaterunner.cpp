#include "agent/runtime/providercliupdaterunner.h"

#include "agent/runtime/agentprocessenvironment.h"

#include <QRegularExpression>

#include <unistd.h>

namespace kestrune {

ProviderCLIUpdateRunner::ProviderCLIUpdateRunner(double timeout,
                                                 QProcessEnvironment baseEnvironment)
    : ProviderCLIUpdateRunner(timeout, std::move(baseEnvironment),
                              [](AgentExecutableProcessInvocation invocation) {
                                  return AgentExecutableProcessRunner::run(std::move(invocation));
                              })
{}

ProviderCLIUpdateRunner::ProviderCLIUpdateRunner(double timeout,
                                                 QProcessEnvironment baseEnvironment,
                                                 RunProcess runProcess)
    : m_timeout(timeout), m_baseEnvironment(std::move(baseEnvironment)),
      m_runProcess(std::move(runProcess))
{}

std::optional<AgentExecutableProcessInvocation> ProviderCLIUpdateRunner::processInvocation(
    const QString &command, const std::optional<QString> &invocationPath, double timeout,
    const QProcessEnvironment &environment)
{
    if (!invocationPath || !invocationPath->startsWith(u'/'))
        return std::nullopt;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList pieces = command.split(whiteSpace, Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    return AgentExecutableProcessInvocation{*invocationPath, pieces.mid(1), environment, timeout};
}

QCoro::Task<ProviderCLIUpdateOutcome>
ProviderCLIUpdateRunner::run(QString command, std::optional<QString> invocationPath) const
{
    if (!invocationPath)
        co_return ProviderCLIUpdateOutcome::failed;
    const QProcessEnvironment environment = AgentProcessEnvironment::mergedEnvironment(
        *invocationPath, std::nullopt, std::nullopt, ::getpid(), m_baseEnvironment);
    const std::optional<AgentExecutableProcessInvocation> invocation =
        processInvocation(command, invocationPath, m_timeout, environment);
    if (!invocation)
        co_return ProviderCLIUpdateOutcome::failed;
    const AgentExecutableProcessResult result = co_await m_runProcess(*invocation);
    if (result.timedOut)
        co_return ProviderCLIUpdateOutcome::timedOut;
    co_return result.exitCode == 0 ? ProviderCLIUpdateOutcome::succeeded
                                   : ProviderCLIUpdateOutcome::failed;
}

} // namespace kestrune
