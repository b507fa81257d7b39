#include "agent/claudesessionerrorcodemapping.h"

#include <utility>

namespace kestrune::ClaudeSessionErrorCodeMapping {

std::optional<SessionError::Code> code(const std::optional<QString> &errorType)
{
    using C = SessionError::Code;
    static constexpr std::pair<const char16_t *, C> types[] = {
        {u"rate_limit", C::rateLimit},
        {u"rate_limit_error", C::rateLimit},
        {u"overloaded", C::apiOverloaded},
        {u"overloaded_error", C::apiOverloaded},
        {u"api_overloaded", C::apiOverloaded},
        {u"authentication_failed", C::authentication},
        {u"authentication_error", C::authentication},
        {u"permission_error", C::authentication},
        {u"billing_error", C::billing},
        {u"invalid_request", C::invalidRequest},
        {u"invalid_request_error", C::invalidRequest},
        {u"request_too_large", C::contextLength},
        {u"prompt_too_long", C::contextLength},
        {u"error_max_turns", C::maxTurns},
    };
    if (!errorType)
        return std::nullopt;
    for (const auto &[type, code] : types) {
        if (*errorType == QStringView(type))
            return code;
    }
    return std::nullopt;
}

} // namespace kestrune::ClaudeSessionErrorCodeMapping
