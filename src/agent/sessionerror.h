#pragma once

#include "agent/agenterror.h"
#include "core/rawvalue.h"

#include <QString>

#include <initializer_list>
#include <optional>

namespace kestrune {

// A failed start or turn as the session publishes it, with the coarse, stable code that analytics
// and the stream events carry.
struct SessionError
{
    enum class Kind { rateLimit, turnError, fatal, signInRequired };
    enum class Stage { backendStart, messageSend, result, stream, processExit, unknown };
    // The text forms (raw values) are written into analytics properties and must not change.
    enum class Code {
        rateLimit, apiOverloaded, authentication, billing, invalidRequest, contextLength, maxTurns,
        toolError, stdinWriteFailed, processExit, recoveryFailed, backendStartFailed, other
    };

    struct Failure
    {
        Code code = Code::other;
        std::optional<qint32> exitCode;
        bool operator==(const Failure &) const = default;
    };

    QString message;
    Kind kind = Kind::fatal;
    Stage stage = Stage::unknown;
    std::optional<Code> code;
    std::optional<qint32> exitCode;
    std::optional<int> httpStatus;

    bool operator==(const SessionError &) const = default;

    static std::optional<Code> codeForHTTPStatus(std::optional<int> httpStatus);
    // The most specific of the present codes; the earlier one wins between codes of equal rank.
    static std::optional<Code> mostSpecific(std::initializer_list<std::optional<Code>> codes);
    // The code of an error caught while starting or sending. `error` is absent for an error that
    // is not an AgentError, which always takes the fallback.
    static Failure failure(const std::optional<AgentError> &error, Code fallback);
    static Code resolved(std::optional<Code> code, Kind kind);
};

template<>
struct RawValues<SessionError::Code>
{
    using E = SessionError::Code;
    static constexpr std::array values{
        std::pair{E::rateLimit, "Rate_Limit"},
        std::pair{E::apiOverloaded, "Api_Overloaded"},
        std::pair{E::authentication, "Authentication"},
        std::pair{E::billing, "Billing"},
        std::pair{E::invalidRequest, "Invalid_Request"},
        std::pair{E::contextLength, "Context_Length"},
        std::pair{E::maxTurns, "Max_Turns"},
        std::pair{E::toolError, "Tool_Error"},
        std::pair{E::stdinWriteFailed, "Stdin_Write_Failed"},
        std::pair{E::processExit, "Process_Exit"},
        std::pair{E::recoveryFailed, "Recovery_Failed"},
        std::pair{E::backendStartFailed, "Backend_Start_Failed"},
        std::pair{E::other, "Other"},
    };
};

} // namespace kestrune
