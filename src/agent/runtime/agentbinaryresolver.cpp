#include "agent/runtime/agentbinaryresolver.h"

#include "agent/runtime/agentprocessenvironment.h"
#include "core/toolsearchdirectories.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

namespace kestrune {

static constexpr double lookupTimeout = 5.0;

static bool isExecutableFileOnDisk(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

AgentBinaryResolver::AgentBinaryResolver(QProcessEnvironment environment,
                                         LoginShellPath loginShellPath,
                                         IsExecutableFile isExecutableFile,
                                         CandidatePaths deterministicCandidatePaths,
                                         ProcessRunner processRunner)
    : m_environment(std::move(environment)), m_loginShellPath(std::move(loginShellPath)),
      m_isExecutableFile(std::move(isExecutableFile)),
      m_deterministicCandidatePaths(std::move(deterministicCandidatePaths)),
      m_processRunner(std::move(processRunner))
{}

std::shared_ptr<AgentBinaryResolver> AgentBinaryResolver::create()
{
    return create(QProcessEnvironment::systemEnvironment(), ToolSearchDirectories::loginShellPath,
                  isExecutableFileOnDisk, candidatePaths,
                  [](AgentExecutableProcessInvocation invocation) {
                      return AgentExecutableProcessRunner::run(std::move(invocation));
                  });
}

std::shared_ptr<AgentBinaryResolver> AgentBinaryResolver::create(
    QProcessEnvironment environment, LoginShellPath loginShellPath,
    IsExecutableFile isExecutableFile, CandidatePaths deterministicCandidatePaths,
    ProcessRunner processRunner)
{
    return std::shared_ptr<AgentBinaryResolver>(new AgentBinaryResolver(
        std::move(environment), std::move(loginShellPath), std::move(isExecutableFile),
        std::move(deterministicCandidatePaths), std::move(processRunner)));
}

QCoro::Task<AgentExecutableResolution>
AgentBinaryResolver::resolve(AgentExecutableIdentifier id, AgentExecutableResolutionPolicy policy)
{
    return resolve(AgentExecutableRegistry::descriptor(id), policy);
}

QCoro::Task<AgentExecutableResolution> AgentBinaryResolver::resolve(
    AgentExecutableDescriptor descriptor, AgentExecutableResolutionPolicy policy)
{
    const std::shared_ptr<AgentBinaryResolver> self = shared_from_this();
    const AgentExecutableIdentifier id = descriptor.id;
    if (policy == AgentExecutableResolutionPolicy::useCache) {
        std::optional<ResolvedAgentExecutable> cached;
        {
            std::lock_guard guard(m_lock);
            if (const auto it = m_verifiedExecutables.constFind(id);
                it != m_verifiedExecutables.constEnd())
                cached = *it;
        }
        if (cached && m_isExecutableFile(cached->invocationPath))
            co_return *cached;
    }
    QFuture<AgentExecutableResolution> shared;
    std::shared_ptr<QPromise<AgentExecutableResolution>> started;
    InflightResolutionKind kind = policy == AgentExecutableResolutionPolicy::forceRefresh
                                      ? InflightResolutionKind::forced
                                      : InflightResolutionKind::ordinary;
    {
        std::lock_guard guard(m_lock);
        InflightResolutions &inflight = m_inflightResolutions[id];
        // A forced lookup also serves callers content with the cache.
        if (inflight.forced) {
            shared = *inflight.forced;
        } else if (kind == InflightResolutionKind::ordinary && inflight.ordinary) {
            shared = *inflight.ordinary;
        } else {
            started = std::make_shared<QPromise<AgentExecutableResolution>>();
            started->start();
            shared = started->future();
            (kind == InflightResolutionKind::forced ? inflight.forced : inflight.ordinary) =
                shared;
        }
    }
    // Started outside the lock, which the lookup takes; a caller going away does not stop it.
    if (started)
        runLookup(self, descriptor, kind, started);
    co_return co_await shared;
}

QCoro::Task<void> AgentBinaryResolver::runLookup(
    std::shared_ptr<AgentBinaryResolver> self, AgentExecutableDescriptor descriptor,
    InflightResolutionKind kind, std::shared_ptr<QPromise<AgentExecutableResolution>> promise)
{
    const AgentExecutableResolution result = co_await self->performResolve(descriptor);
    {
        std::lock_guard guard(self->m_lock);
        self->clearInflightResolution(descriptor.id, kind);
    }
    promise->addResult(result);
    promise->finish();
}

void AgentBinaryResolver::clearInflightResolution(AgentExecutableIdentifier id,
                                                  InflightResolutionKind kind)
{
    const auto it = m_inflightResolutions.find(id);
    if (it == m_inflightResolutions.end())
        return;
    (kind == InflightResolutionKind::forced ? it->forced : it->ordinary).reset();
    if (!it->forced && !it->ordinary)
        m_inflightResolutions.erase(it);
}

QCoro::Task<AgentExecutableResolution>
AgentBinaryResolver::performResolve(AgentExecutableDescriptor descriptor)
{
    const AgentExecutableIdentifier id = descriptor.id;
    quint64 generation = 0;
    {
        std::lock_guard guard(m_lock);
        generation = m_refreshGenerations.value(id, 0) + 1;
        m_refreshGenerations.insert(id, generation);
        m_verifiedExecutables.remove(id);
    }
    QStringList candidates;
    if (const std::optional<QString> fromShell = co_await shellCandidatePath(descriptor))
        candidates.append(*fromShell);
    candidates += m_deterministicCandidatePaths(descriptor, m_environment);

    QSet<QString> seen;
    for (const QString &candidate : std::as_const(candidates)) {
        if (seen.contains(candidate))
            continue;
        seen.insert(candidate);
        if (!candidate.startsWith(u'/') || !m_isExecutableFile(candidate))
            continue;
        const std::optional<ResolvedAgentExecutable> verified =
            co_await verifiedExecutable(candidate, descriptor);
        if (!verified)
            continue;
        {
            std::lock_guard guard(m_lock);
            // Only the newest lookup of the agent may fill its cache.
            if (m_refreshGenerations.value(id) == generation)
                m_verifiedExecutables.insert(id, *verified);
        }
        co_return *verified;
    }
    co_return std::unexpected(AgentExecutableResolutionError{id});
}

QCoro::Task<std::optional<QString>>
AgentBinaryResolver::shellCandidatePath(AgentExecutableDescriptor descriptor)
{
    const std::optional<QString> shell = m_loginShellPath();
    if (!shell || !shell->startsWith(u'/'))
        co_return std::nullopt;
    // The executable name comes from the fixed registry, never from outside input.
    const QString script = QStringLiteral("printf '") + QLatin1String(beginMarker)
                           + QStringLiteral("\\n'; command -v ") + descriptor.executableName
                           + QStringLiteral("; printf '") + QLatin1String(endMarker)
                           + QStringLiteral("\\n'");
    // Built before the co_await: GCC 12 destroys braced temporaries of a co_await expression
    // twice, so invocations are always named locals.
    AgentExecutableProcessInvocation invocation;
    invocation.executablePath = *shell;
    invocation.arguments =
        QStringList{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), script};
    invocation.environment = m_environment;
    invocation.timeout = lookupTimeout;
    const AgentExecutableProcessResult result = co_await m_processRunner(std::move(invocation));
    if (result.exitCode != 0 || result.timedOut)
        co_return std::nullopt;
    co_return delimitedAbsolutePath(result.stdout, QLatin1String(beginMarker),
                                    QLatin1String(endMarker));
}

QCoro::Task<std::optional<ResolvedAgentExecutable>>
AgentBinaryResolver::verifiedExecutable(QString candidate, AgentExecutableDescriptor descriptor)
{
    const QProcessEnvironment environment = AgentProcessEnvironment::mergedEnvironment(
        candidate, std::nullopt, std::nullopt, ::getpid(), m_environment);
    AgentExecutableProcessInvocation invocation{candidate, descriptor.versionArguments,
                                                environment, lookupTimeout};
    const AgentExecutableProcessResult result = co_await m_processRunner(std::move(invocation));
    if (result.exitCode != 0 || result.timedOut)
        co_return std::nullopt;
    const std::optional<QString> version =
        AgentExecutableDescriptor::version(result.stdout + u'\n' + result.stderr);
    if (!version)
        co_return std::nullopt;
    co_return ResolvedAgentExecutable{descriptor.id, candidate, *version, environment};
}

QCoro::Task<QHash<AgentExecutableIdentifier, AgentExecutableResolution>>
AgentBinaryResolver::resolveAll(QList<AgentExecutableIdentifier> ids,
                                AgentExecutableResolutionPolicy policy)
{
    const std::shared_ptr<AgentBinaryResolver> self = shared_from_this();
    // Tasks start at once, so the lookups run side by side while they are awaited in turn.
    std::vector<std::pair<AgentExecutableIdentifier, QCoro::Task<AgentExecutableResolution>>>
        running;
    for (AgentExecutableIdentifier id : ids)
        running.emplace_back(id, resolve(id, policy));
    QHash<AgentExecutableIdentifier, AgentExecutableResolution> results;
    for (auto &[id, task] : running)
        results.insert(id, co_await std::move(task));
    co_return results;
}

std::optional<QString> AgentBinaryResolver::resolve(const QString &executableName,
                                                    const QProcessEnvironment &environment)
{
    {
        std::lock_guard guard(m_lock);
        const auto cached = m_cachedPathsByExecutableName.constFind(executableName);
        if (cached != m_cachedPathsByExecutableName.constEnd() && isExecutableFileOnDisk(*cached))
            return *cached;
    }
    QSet<QString> tried;
    for (const QString &directory : ToolSearchDirectories::searchDirectories(environment)) {
        if (directory.isEmpty())
            continue;
        const QString path = QDir(directory).filePath(executableName);
        if (tried.contains(path))
            continue;
        tried.insert(path);
        if (isExecutableFileOnDisk(path)) {
            std::lock_guard guard(m_lock);
            m_cachedPathsByExecutableName.insert(executableName, path);
            return path;
        }
    }
    return std::nullopt;
}

void AgentBinaryResolver::invalidateCache()
{
    std::lock_guard guard(m_lock);
    m_cachedPathsByExecutableName.clear();
    m_verifiedExecutables.clear();
}

QStringList AgentBinaryResolver::candidatePaths(const AgentExecutableDescriptor &descriptor,
                                                const QProcessEnvironment &environment)
{
    QStringList paths;
    for (const QString &directory : ToolSearchDirectories::searchDirectories(environment))
        paths.append(QDir(directory).filePath(descriptor.executableName));
    return paths;
}

std::optional<QString> AgentBinaryResolver::delimitedAbsolutePath(const QString &text,
                                                                  const QString &begin,
                                                                  const QString &end)
{
    static const QRegularExpression lineBreak(
        QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    const QStringList lines = text.split(lineBreak);
    const qsizetype first = lines.indexOf(begin);
    if (first < 0)
        return std::nullopt;
    const qsizetype last = lines.indexOf(end, first + 1);
    if (last < 0)
        return std::nullopt;
    QStringList between;
    for (qsizetype i = first + 1; i < last; ++i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty())
            between.append(line);
    }
    if (between.size() != 1 || !between.first().startsWith(u'/'))
        return std::nullopt;
    return between.first();
}

} // namespace kestrune
