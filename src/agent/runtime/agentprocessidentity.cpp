#include "agent/runtime/agentprocessidentity.h"

namespace kestrune {

QDateTime AgentProcessIdentity::startTime() const
{
    return QDateTime::fromMSecsSinceEpoch(startTimeSeconds * 1000 + startTimeMicroseconds / 1000,
                                          Qt::UTC);
}

} // namespace kestrune
