#pragma once

#include "agent/runtime/agentsigninprobe.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

enum class AgentSetupState { notInstalled, installed };

struct AgentSetupSpec
{
    QString id; // the caller's key for the tool
    QString executableName;
};

struct AgentSetupStatus
{
    QString id;
    AgentSetupState state = AgentSetupState::notInstalled;
    std::optional<QString> executablePath; // exactly when installed
    AgentSignInState signIn = AgentSignInState::unknown;

    bool operator==(const AgentSetupStatus &) const = default;
};

// Whether each requested agent tool is installed, found by name in the tool folders; sign-in
// is left unknown here. Immutable; any thread.
class AgentSetupProbe
{
public:
    using ResolveExecutable = std::function<std::optional<QString>(const QString &name)>;

    explicit AgentSetupProbe(ResolveExecutable resolveExecutable = resolveExecutablePath);

    QList<AgentSetupStatus> probe(const QList<AgentSetupSpec> &specs) const;

    // Through one resolver shared by the whole process, with the process environment.
    static std::optional<QString> resolveExecutablePath(const QString &executableName);

private:
    const ResolveExecutable m_resolveExecutable;
};

} // namespace kestrune
