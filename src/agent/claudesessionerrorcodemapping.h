#pragma once

#include "agent/sessionerror.h"

#include <QString>

#include <optional>

// Session error codes from the error-type texts of the Claude Code tool ("rate_limit_error",
// "prompt_too_long", ...), matched exactly.
namespace kestrune::ClaudeSessionErrorCodeMapping {

std::optional<SessionError::Code> code(const std::optional<QString> &errorType);

} // namespace kestrune::ClaudeSessionErrorCodeMapping
