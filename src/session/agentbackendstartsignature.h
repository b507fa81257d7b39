#pragma once

#include "core/rawvalue.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// What a backend process was started with (or last updated live to): comparing a new
// configuration's signature with it tells a live update from a restart.
struct AgentBackendStartSignature
{
    enum class Field {
        backend, sessionID, mcpServerURL, mcpBridgeExecutablePath, model, effort, permissionMode,
        systemPromptAppend
    };

    QString backend; // the backend's display name
    std::optional<QString> sessionID; // the provider session the backend actually uses
    std::optional<QString> mcpServerURL;
    std::optional<QString> mcpBridgeExecutablePath;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> permissionMode;
    std::optional<QString> systemPromptAppend;

    bool operator==(const AgentBackendStartSignature &) const = default;

    // The fields that differ, in field order; every field when there is no previous signature.
    QList<Field> changedFields(const std::optional<AgentBackendStartSignature> &previous) const;
};

template<>
struct RawValues<AgentBackendStartSignature::Field>
{
    using E = AgentBackendStartSignature::Field;
    static constexpr std::array values{
        std::pair{E::backend, "backend"},
        std::pair{E::sessionID, "sessionID"},
        std::pair{E::mcpServerURL, "mcpServerURL"},
        std::pair{E::mcpBridgeExecutablePath, "mcpBridgeExecutablePath"},
        std::pair{E::model, "model"},
        std::pair{E::effort, "effort"},
        std::pair{E::permissionMode, "permissionMode"},
        std::pair{E::systemPromptAppend, "systemPromptAppend"},
    };
};

} // namespace kestrune
