#pragma once

#include <QtGlobal>

namespace kestrune {

// Token and cost figures of one message, one turn or a whole session.
struct AgentCostInfo
{
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 cacheReadTokens = 0;
    qint64 cacheCreationTokens = 0;
    double costUSD = 0;
    double durationSeconds = 0;

    // Adds `other` field by field.
    void accumulate(const AgentCostInfo &other);

    bool operator==(const AgentCostInfo &) const = default;
};

} // namespace kestrune
