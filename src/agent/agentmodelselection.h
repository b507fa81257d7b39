#pragma once

#include "agent/effortlevel.h"
#include "agent/modeloption.h"

#include <optional>

namespace kestrune {

// A choice of model and effort kept together.
struct AgentModelSelection
{
    std::optional<ModelOption> model;
    std::optional<EffortLevel> effort;

    bool operator==(const AgentModelSelection &) const = default;
};

} // namespace kestrune
