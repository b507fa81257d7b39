#pragma once

#include "agent/sessionerror.h"

#include <optional>

namespace kestrune {

// The state of a chat as the user sees it: the last start, send or turn failed (with the error
// the chat shows), no turn runs, the backend is being started, or a user turn runs.
class AgentSessionStatus
{
public:
    enum class Case { error, idle, connecting, streaming };

    static AgentSessionStatus idle() { return AgentSessionStatus(Case::idle); }
    static AgentSessionStatus connecting() { return AgentSessionStatus(Case::connecting); }
    static AgentSessionStatus streaming() { return AgentSessionStatus(Case::streaming); }
    static AgentSessionStatus failed(SessionError error)
    {
        AgentSessionStatus status(Case::error);
        status.m_error = std::move(error);
        return status;
    }

    Case kind() const { return m_case; }
    bool is(Case value) const { return m_case == value; }
    // The payload of the error case, else none.
    const std::optional<SessionError> &error() const { return m_error; }

    bool operator==(const AgentSessionStatus &) const = default;

private:
    explicit AgentSessionStatus(Case value) : m_case(value) {}

    Case m_case;
    std::optional<SessionError> m_error;
};

} // namespace kestrune
