#pragma once

#include "agent/runtime/agentexecutableprocessrunner.h"
#include "agent/runtime/agentsignindescriptor.h"
#include "agent/runtime/resolvedagentexecutable.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>

#include <functional>

namespace kestrune {

enum class AgentSignInState { unknown, signedIn, signedOut };

// What reading a credentials file gave.
struct AgentSignInFileRead
{
    enum class Kind { contents, missing, unreadable };
    Kind kind = Kind::missing;
    QByteArray contents;

    bool operator==(const AgentSignInFileRead &) const = default;
};

class AgentSignInProbing
{
public:
    virtual ~AgentSignInProbing() = default;
    virtual QCoro::Task<AgentSignInState> probe(AgentSignInDescriptor descriptor,
                                                ResolvedAgentExecutable executable) = 0;
    virtual QCoro::Task<QHash<AgentExecutableIdentifier, AgentSignInState>>
    probeAll(QHash<AgentExecutableIdentifier, ResolvedAgentExecutable> executables) = 0;
};

// Decides whether the user is signed in to an agent tool from the tool's own status command or
// from the presence of members in its credentials file; never reads a credential's value.
// Anything that does not give positive evidence is unknown. Immutable; any thread.
class AgentSignInProbe final : public AgentSignInProbing
{
public:
    using RunProcess =
        std::function<QCoro::Task<AgentExecutableProcessResult>(AgentExecutableProcessInvocation)>;
    using ReadFile = std::function<AgentSignInFileRead(const QString &path)>;

    static constexpr double defaultTimeout = 5.0;

    AgentSignInProbe(QString homeDirectoryPath, double timeout = defaultTimeout);
    AgentSignInProbe(QString homeDirectoryPath, double timeout, RunProcess runProcess,
                     ReadFile readFile);

    QCoro::Task<AgentSignInState> probe(AgentSignInDescriptor descriptor,
                                        ResolvedAgentExecutable executable) override;
    QCoro::Task<QHash<AgentExecutableIdentifier, AgentSignInState>>
    probeAll(QHash<AgentExecutableIdentifier, ResolvedAgentExecutable> executables) override;

    static AgentSignInFileRead readFileFromDisk(const QString &path);

private:
    AgentSignInState credentialsState(const QString &relativePath) const;
    static AgentSignInState interpret(const AgentSignInDescriptor::Interpretation &interpretation,
                                      const AgentExecutableProcessResult &result);

    const QString m_homeDirectoryPath;
    const double m_timeout;
    const RunProcess m_runProcess;
    const ReadFile m_readFile;
};

} // namespace kestrune
