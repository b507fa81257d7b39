#pragma once

#include "agent/agentstreamevent.h"

#include <QString>

// The readable one-line rendering of a stream event written to the Claude child's debug
// transcript after "[EVENT] ": the case name and its main fields.
namespace kestrune::AgentStreamEventDescription {

QString describe(const AgentStreamEvent &event);

} // namespace kestrune::AgentStreamEventDescription
