#include "core/usertoolpath.h"

#include "core/shellpathprobe.h"
#include "core/toolsearchdirectories.h"

#include <QSet>

namespace kestrune {

UserToolPath::UserToolPath(ShellPathProvider shellPath, QProcessEnvironment probeEnvironment,
                           std::chrono::milliseconds timeout,
                           std::chrono::milliseconds retryInterval, Clock now)
    : m_shellPath(std::move(shellPath))
    , m_probeEnvironment(std::move(probeEnvironment))
    , m_timeout(timeout)
    , m_retryInterval(retryInterval)
    , m_now(std::move(now))
{}

UserToolPath &UserToolPath::shared()
{
    static UserToolPath instance(&ToolSearchDirectories::loginShellPath,
                                 QProcessEnvironment::systemEnvironment(),
                                 std::chrono::seconds(5), std::chrono::seconds(60),
                                 &QDateTime::currentDateTimeUtc);
    return instance;
}

QStringList UserToolPath::shellEntries()
{
    if (m_probedEntries)
        return *m_probedEntries;
    if (m_lastFailedProbe && m_lastFailedProbe->msecsTo(m_now()) < m_retryInterval.count())
        return {};
    if (const std::optional<QString> shell = m_shellPath()) {
        if (std::optional<QStringList> entries = ShellPathProbe::run(*shell, m_probeEnvironment, m_timeout)) {
            m_probedEntries = std::move(entries);
            return *m_probedEntries;
        }
    }
    // Read after the attempt ended, so the interval counts from the end of a slow failure.
    m_lastFailedProbe = m_now();
    return {};
}

QProcessEnvironment UserToolPath::environment(const QProcessEnvironment &augmenting)
{
    const QStringList runtime = ToolSearchDirectories::runtimeDirectories(augmenting);
    QStringList entries;
    {
        std::lock_guard lock(m_lock);
        entries = shellEntries();
    }
    entries += runtime;

    QStringList kept;
    QSet<QString> seen;
    kept.reserve(entries.size());
    for (const QString &entry : std::as_const(entries)) {
        if (entry.isEmpty() || seen.contains(entry))
            continue;
        seen.insert(entry);
        kept.append(entry);
    }
    QProcessEnvironment result = augmenting;
    result.insert(QStringLiteral("PATH"), kept.join(u':'));
    return result;
}

} // namespace kestrune
