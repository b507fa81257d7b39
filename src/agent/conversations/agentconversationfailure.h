#pragma once

#include "agent/agentattachmentstoreerror.h"
#include "agent/conversations/agentconversationstoreerror.h"
#include "core/filesystemerror.h"
#include "core/jsonreader.h"

#include <QString>

#include <expected>
#include <variant>

namespace kestrune {

// Everything a conversation file access or store operation can fail with: the store's own
// refusals, the attachment limits, the file system's errors, a file that does not decode, or the
// caller's cancellation.
struct AgentConversationFailure
{
    struct Cancelled { bool operator==(const Cancelled &) const = default; };

    std::variant<AgentConversationStoreError, AgentAttachmentStoreError, FileSystemError,
                 JsonError, Cancelled>
        value;

    AgentConversationFailure(AgentConversationStoreError e) : value(std::move(e)) {}
    AgentConversationFailure(AgentAttachmentStoreError e) : value(std::move(e)) {}
    AgentConversationFailure(FileSystemError e) : value(std::move(e)) {}
    AgentConversationFailure(JsonError e) : value(std::move(e)) {}
    AgentConversationFailure(Cancelled e) : value(e) {}

    template<typename T>
    const T *as() const { return std::get_if<T>(&value); }
    // The store error of case T, when this is one.
    template<typename T>
    const T *storeError() const
    {
        const auto *store = as<AgentConversationStoreError>();
        return store ? store->as<T>() : nullptr;
    }
    // The POSIX code of a file-system error, else 0.
    int posixCode() const;

    // The text shown to users and kept in the maintenance log.
    QString description() const;
    bool operator==(const AgentConversationFailure &) const = default;
};

template<typename T>
using AgentConversationResult = std::expected<T, AgentConversationFailure>;

} // namespace kestrune
