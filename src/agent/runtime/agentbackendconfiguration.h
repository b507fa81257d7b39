#pragma once

#include "agent/agentexecutionpolicy.h"
#include "agent/agentsessioncontinuationpolicy.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class SessionLifecycleLog;

// A tool the application defines directly in the agent's protocol.
struct DynamicToolSpec
{
    QString name;
    QString description;
    QString inputSchemaJSON; // a JSON Schema document

    bool operator==(const DynamicToolSpec &) const = default;
};

struct DynamicToolCallResult
{
    bool success = false;
    QString text; // returned to the agent

    bool operator==(const DynamicToolCallResult &) const = default;
};

// Answers a call of one of the dynamic tools: (tool name, arguments as JSON text). Any thread.
using DynamicToolCallHandler =
    std::function<QCoro::Task<DynamicToolCallResult>(QString name, QString argumentsJSON)>;

// What a backend starts its agent with. The session's execution policy, hook switch, provider
// session and lifecycle log may change after creation; every other field only through the
// copy-with operations, each of which replaces exactly one field.
struct AgentBackendConfiguration
{
    AgentExecutionPolicy executionPolicy = AgentExecutionPolicy::interactive;
    bool providerHooksDisabled = false;
    QString workingDirectory;
    std::optional<QString> sessionID; // the provider session to continue
    std::optional<QString> projectID;
    std::optional<QString> permissionMode; // in the provider's own words
    QStringList allowedTools;
    QStringList additionalDirectories;
    QStringList readOnlyDirectories;
    std::optional<int> maxTurns;
    std::optional<double> maxBudgetUSD;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QString> systemPromptAppend;
    QStringList additionalArguments;
    std::optional<QString> mcpServerURL;
    std::optional<QString> mcpBridgeExecutablePath;
    QList<DynamicToolSpec> dynamicTools;
    DynamicToolCallHandler dynamicToolCallHandler; // may be empty
    bool rawAgentReasoning = false;
    bool nativeSubagentsDisabled = false;
    AgentSessionContinuationPolicy continuationPolicy = AgentSessionContinuationPolicy::normal;
    std::shared_ptr<SessionLifecycleLog> sessionLog; // shared by reference

    AgentBackendConfiguration withSessionID(std::optional<QString> value) const;
    AgentBackendConfiguration withSessionLog(std::shared_ptr<SessionLifecycleLog> value) const;
    AgentBackendConfiguration withModel(std::optional<QString> value) const;
    AgentBackendConfiguration withEffort(std::optional<QString> value) const;
    AgentBackendConfiguration withPermissionMode(std::optional<QString> value) const;
    AgentBackendConfiguration withSystemPromptAppend(std::optional<QString> value) const;
    AgentBackendConfiguration withContinuationPolicy(AgentSessionContinuationPolicy value) const;
};

} // namespace kestrune
