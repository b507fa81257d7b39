#include "agent/sessionerror.h"

namespace kestrune {

std::optional<SessionError::Code> SessionError::codeForHTTPStatus(std::optional<int> httpStatus)
{
    if (!httpStatus)
        return std::nullopt;
    switch (*httpStatus) {
    case 400: return Code::invalidRequest;
    case 401:
    case 403: return Code::authentication;
    case 402: return Code::billing;
    case 413: return Code::contextLength;
    case 429: return Code::rateLimit;
    case 503:
    case 529: return Code::apiOverloaded;
    default: return std::nullopt;
    }
}

// Higher is more specific.
static int specificity(SessionError::Code code)
{
    using C = SessionError::Code;
    switch (code) {
    case C::contextLength: return 9;
    case C::billing: return 8;
    case C::authentication: return 7;
    case C::maxTurns: return 6;
    case C::apiOverloaded: return 5;
    case C::rateLimit: return 4;
    case C::invalidRequest: return 3;
    case C::toolError: return 2;
    case C::stdinWriteFailed:
    case C::processExit:
    case C::recoveryFailed:
    case C::backendStartFailed: return 1;
    case C::other: break;
    }
    return 0;
}

std::optional<SessionError::Code>
SessionError::mostSpecific(std::initializer_list<std::optional<Code>> codes)
{
    std::optional<Code> winner;
    for (const std::optional<Code> &candidate : codes) {
        if (candidate && (!winner || specificity(*candidate) > specificity(*winner)))
            winner = candidate;
    }
    return winner;
}

SessionError::Failure SessionError::failure(const std::optional<AgentError> &error, Code fallback)
{
    if (error) {
        if (const auto *exit = std::get_if<AgentError::ProcessExitedUnexpectedly>(&error->value))
            return {Code::processExit, exit->exitCode};
        if (error->is<AgentError::StdinWriteFailed>() || error->is<AgentError::ProcessNotRunning>())
            return {Code::stdinWriteFailed, std::nullopt};
    }
    return {fallback, std::nullopt};
}

SessionError::Code SessionError::resolved(std::optional<Code> code, Kind kind)
{
    if (kind == Kind::signInRequired)
        return Code::authentication;
    if (code && *code != Code::other)
        return *code;
    return kind == Kind::rateLimit ? Code::rateLimit : Code::other;
}

} // namespace kestrune
