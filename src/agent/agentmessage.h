#pragma once

namespace kestrune {

// One chat message. The backend contract only passes lists of messages through; the message
// model fills in its content.
struct AgentMessage
{
    bool operator==(const AgentMessage &) const = default;
};

} // namespace kestrune
