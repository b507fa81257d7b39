#include "chat/agentdiagnostics.h"

#include "core/kestrunelogger.h"
#include "core/userpathredaction.h"

using namespace Qt::StringLiterals;

namespace kestrune::AgentDiagnostics {

static const KestruneLogger &logger()
{
    static const KestruneLogger agentLogger(u"agent"_s);
    return agentLogger;
}

void recordUtilityGenerationFailure(const QString &kind, const QString &backend,
                                    bool usedWarmSession, const QString &errorDescription)
{
    logger().error([&]() -> QString {
        return u"utility generation failed kind="_s + kind + u" backend="_s + backend + u" warm="_s
               + (usedWarmSession ? u"true"_s : u"false"_s) + u" error="_s
               + redactingUserPath(errorDescription);
    });
}

void recordBackendExit(const QString &backend, qint32 exitCode, bool intentional,
                       const std::optional<QString> &reason)
{
    if (intentional) {
        KestruneLogger::event(u"agent.backendStopped"_s, logger().category(),
                              {{u"backend"_s, backend}, {u"exit"_s, QString::number(exitCode)}});
        return;
    }
    logger().error([&]() -> QString {
        QString line
            = backend + u" backend exited unexpectedly exit="_s + QString::number(exitCode);
        if (reason)
            line += u" reason="_s + *reason;
        return line;
    });
}

void recordStrandedTurn(const QString &backend, const QString &worktreeID)
{
    logger().error([&]() -> QString {
        return backend + u" stream ended with a pending user interaction; "_s
               + u"the turn is stranded worktree="_s + redactingUserPath(worktreeID);
    });
}

} // namespace kestrune::AgentDiagnostics
