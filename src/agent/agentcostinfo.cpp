#include "agent/agentcostinfo.h"

namespace kestrune {

void AgentCostInfo::accumulate(const AgentCostInfo &other)
{
    inputTokens += other.inputTokens;
    outputTokens += other.outputTokens;
    cacheReadTokens += other.cacheReadTokens;
    cacheCreationTokens += other.cacheCreationTokens;
    costUSD += other.costUSD;
    durationSeconds += other.durationSeconds;
}

} // namespace kestrune
