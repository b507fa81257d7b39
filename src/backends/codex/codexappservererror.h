#pragma once

#include "agent/agenterror.h"
#include "agent/runtime/agentimportrecords.h"

#include <QString>

#include <variant>

namespace kestrune {

// Why an exchange with a Codex app-server failed: an agent error (launch, write, an error
// response, a time-out or the child's end), an import failure (an inbound message over the
// limit, a busy import reader), or the caller's cancellation.
struct CodexAppServerError
{
    struct Cancelled
    {
        bool operator==(const Cancelled &) const = default;
    };

    std::variant<AgentError, AgentConversationImportError, Cancelled> value;

    CodexAppServerError(AgentError error) : value(std::move(error)) {}
    CodexAppServerError(AgentConversationImportError error) : value(std::move(error)) {}
    CodexAppServerError(Cancelled cancelled) : value(cancelled) {}

    static CodexAppServerError invalidStreamData(const QString &reason)
    {
        return AgentError{AgentError::InvalidStreamData{reason}};
    }

    bool isCancellation() const { return std::holds_alternative<Cancelled>(value); }
    template<typename T>
    const T *get() const { return std::get_if<T>(&value); }

    QString errorDescription() const;
    // Written out: GCC 12 recurses through std::expected's comparison with a defaulted one.
    bool operator==(const CodexAppServerError &other) const { return value == other.value; }
};

} // namespace kestrune
