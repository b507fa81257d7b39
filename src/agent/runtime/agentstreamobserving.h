#pragma once

#include "agent/agentstreamevent.h"

namespace kestrune {

// Receives every stream event a session handles (the loop runtime installs one).
class AgentStreamObserving
{
public:
    virtual ~AgentStreamObserving() = default;
    virtual void streamEvent(const AgentStreamEvent &event) = 0;
};

} // namespace kestrune
