#pragma once

#include <QString>

namespace kestrune {

// What a caller believes a plan document holds before saving over it: exactly `value` as text,
// a file whose SHA-256 fingerprint is `value`, or no file.
struct AgentConversationPlanRevision
{
    enum class Kind { contents, fingerprint, absent };

    Kind kind = Kind::absent;
    QString value;

    static AgentConversationPlanRevision contents(QString text) { return {Kind::contents, text}; }
    static AgentConversationPlanRevision fingerprint(QString hex)
    {
        return {Kind::fingerprint, hex};
    }
    static AgentConversationPlanRevision absent() { return {}; }

    bool operator==(const AgentConversationPlanRevision &) const = default;
};

} // namespace kestrune
