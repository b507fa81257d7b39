#include "backends/claude/claudeturncostledger.h"

#include "agent/runtime/agentcliversion.h"

namespace kestrune {

std::optional<double> ClaudeTurnCostLedger::turnCost(std::optional<double> reportedTotal,
                                                     const std::optional<QString> &sessionID)
{
    if (!reportedTotal)
        return std::nullopt;
    const double total = *reportedTotal;
    double baseline = total;
    if (processTotal) {
        baseline = *processTotal;
    } else if (!resumedSessionID) {
        baseline = 0;
    } else if (cliVersion
               && AgentCLIVersion::compare(*cliVersion, QString::fromUtf16(versionThreshold)) < 0) {
        baseline = 0;
    } else if (lastConversationTotal && lastConversationTotal->sessionID == *resumedSessionID) {
        baseline = lastConversationTotal->total;
    }
    processTotal = total;
    if (sessionID)
        lastConversationTotal = ConversationTotal{*sessionID, total};
    else if (resumedSessionID)
        lastConversationTotal = ConversationTotal{*resumedSessionID, total};
    return baseline <= total ? total - baseline : total;
}

void ClaudeTurnCostLedger::resetForNewChild(std::optional<QString> resumedSession)
{
    processTotal.reset();
    resumedSessionID = std::move(resumedSession);
    cliVersion.reset();
}

} // namespace kestrune
