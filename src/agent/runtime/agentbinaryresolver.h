#pragma once

#include "agent/runtime/agentexecutableprocessrunner.h"
#include "agent/runtime/agentexecutableregistry.h"
#include "agent/runtime/agentexecutableresolving.h"

#include <QFuture>
#include <QHash>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// Finds each agent tool: the login shell's `command -v` answer first, then the fixed tool
// folders; a candidate counts only once running it with its version arguments printed a
// version. Verified tools are cached per agent; callers asking for the same agent at the same
// time share one lookup; a forced refresh runs beside an ordinary one, and only the newest
// lookup of an agent may fill the cache. Also finds tools by plain name without running them.
//
// Own it through std::shared_ptr (create()): running lookups keep it alive. Any thread; the
// lock guards the maps only and is never held across a process run or a wait.
class AgentBinaryResolver final : public AgentExecutableResolving,
                                  public std::enable_shared_from_this<AgentBinaryResolver>
{
public:
    using LoginShellPath = std::function<std::optional<QString>()>;
    using IsExecutableFile = std::function<bool(const QString &path)>;
    using CandidatePaths =
        std::function<QStringList(const AgentExecutableDescriptor &, const QProcessEnvironment &)>;
    using ProcessRunner =
        std::function<QCoro::Task<AgentExecutableProcessResult>(AgentExecutableProcessInvocation)>;

    static inline constexpr char beginMarker[] = "__KESTRUNE_AGENT_PATH_BEGIN__";
    static inline constexpr char endMarker[] = "__KESTRUNE_AGENT_PATH_END__";

    // The process environment, the user's login shell, the file system and the process runner.
    static std::shared_ptr<AgentBinaryResolver> create();
    static std::shared_ptr<AgentBinaryResolver> create(QProcessEnvironment environment,
                                                       LoginShellPath loginShellPath,
                                                       IsExecutableFile isExecutableFile,
                                                       CandidatePaths deterministicCandidatePaths,
                                                       ProcessRunner processRunner);

    QCoro::Task<AgentExecutableResolution>
    resolve(AgentExecutableIdentifier id, AgentExecutableResolutionPolicy policy) override;
    QCoro::Task<QHash<AgentExecutableIdentifier, AgentExecutableResolution>> resolveAll(
        QList<AgentExecutableIdentifier> ids, AgentExecutableResolutionPolicy policy) override;
    QCoro::Task<AgentExecutableResolution> resolve(AgentExecutableDescriptor descriptor,
                                                   AgentExecutableResolutionPolicy policy);

    // The first executable file named `executableName` in the tool search folders, remembered
    // for the next call; runs nothing.
    std::optional<QString> resolve(const QString &executableName,
                                   const QProcessEnvironment &environment);
    // Forgets every verified tool and found name; running lookups still store their results.
    void invalidateCache();

    // Each tool search folder joined with the executable name, in order, unfiltered.
    static QStringList candidatePaths(const AgentExecutableDescriptor &descriptor,
                                      const QProcessEnvironment &environment);
    // The single absolute path on the lines between the marker lines, or none.
    static std::optional<QString> delimitedAbsolutePath(const QString &text, const QString &begin,
                                                        const QString &end);

private:
    enum class InflightResolutionKind { ordinary, forced };
    struct InflightResolutions
    {
        std::optional<QFuture<AgentExecutableResolution>> ordinary;
        std::optional<QFuture<AgentExecutableResolution>> forced;
    };

    AgentBinaryResolver(QProcessEnvironment environment, LoginShellPath loginShellPath,
                        IsExecutableFile isExecutableFile,
                        CandidatePaths deterministicCandidatePaths, ProcessRunner processRunner);

    static QCoro::Task<void> runLookup(
        std::shared_ptr<AgentBinaryResolver> self, AgentExecutableDescriptor descriptor,
        InflightResolutionKind kind, std::shared_ptr<QPromise<AgentExecutableResolution>> promise);
    QCoro::Task<AgentExecutableResolution> performResolve(AgentExecutableDescriptor descriptor);
    QCoro::Task<std::optional<QString>> shellCandidatePath(AgentExecutableDescriptor descriptor);
    QCoro::Task<std::optional<ResolvedAgentExecutable>>
    verifiedExecutable(QString candidate, AgentExecutableDescriptor descriptor);
    void clearInflightResolution(AgentExecutableIdentifier id, InflightResolutionKind kind);

    const QProcessEnvironment m_environment;
    const LoginShellPath m_loginShellPath;
    const IsExecutableFile m_isExecutableFile;
    const CandidatePaths m_deterministicCandidatePaths;
    const ProcessRunner m_processRunner;

    std::mutex m_lock; // guards the maps below
    QHash<QString, QString> m_cachedPathsByExecutableName;
    QHash<AgentExecutableIdentifier, ResolvedAgentExecutable> m_verifiedExecutables;
    QHash<AgentExecutableIdentifier, quint64> m_refreshGenerations;
    QHash<AgentExecutableIdentifier, InflightResolutions> m_inflightResolutions;
};

} // namespace kestrune
