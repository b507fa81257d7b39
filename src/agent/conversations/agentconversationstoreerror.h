#pragma once

#include "agent/agentnativesessionkey.h"

#include <QString>
#include <QUuid>

#include <variant>

namespace kestrune {

// The conversation store's own refusals, each with the text the user sees.
struct AgentConversationStoreError
{
    struct MissingConversation
    {
        QUuid id;
        bool operator==(const MissingConversation &) const = default;
    };
    struct StaleRevision
    {
        quint64 expected = 0;
        quint64 actual = 0;
        bool operator==(const StaleRevision &) const = default;
    };
    struct FutureSchema
    {
        qint64 version = 0;
        bool operator==(const FutureSchema &) const = default;
    };
    struct DuplicateNativeSession
    {
        AgentNativeSessionKey key;
        bool operator==(const DuplicateNativeSession &) const = default;
    };
    // Shown as its text.
    struct SourceChanged
    {
        QString text;
        bool operator==(const SourceChanged &) const = default;
    };
    // Usually a path: a file or folder that is unsafe, missing, damaged or inconsistent.
    struct InvalidAsset
    {
        QString text;
        bool operator==(const InvalidAsset &) const = default;
    };
    struct AmbiguousLegacySession
    {
        QString providerID;
        QString nativeSessionID;
        QString workingDirectory;
        bool operator==(const AmbiguousLegacySession &) const = default;
    };
    struct PayloadTooLarge
    {
        qint64 limitBytes = 0;
        bool operator==(const PayloadTooLarge &) const = default;
    };
    struct Busy { bool operator==(const Busy &) const = default; };
    struct Closed { bool operator==(const Closed &) const = default; };
    struct MigrationIncomplete { bool operator==(const MigrationIncomplete &) const = default; };

    std::variant<MissingConversation, StaleRevision, FutureSchema, DuplicateNativeSession,
                 SourceChanged, InvalidAsset, AmbiguousLegacySession, PayloadTooLarge, Busy,
                 Closed, MigrationIncomplete>
        value;

    template<typename T>
    bool is() const { return std::holds_alternative<T>(value); }
    template<typename T>
    const T *as() const { return std::get_if<T>(&value); }

    static AgentConversationStoreError invalidAsset(QString text)
    {
        return {InvalidAsset{std::move(text)}};
    }
    static AgentConversationStoreError sourceChanged(QString text)
    {
        return {SourceChanged{std::move(text)}};
    }

    QString errorDescription() const;
    bool operator==(const AgentConversationStoreError &) const = default;
};

} // namespace kestrune
