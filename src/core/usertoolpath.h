#pragma once

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrune {

// What the git command executor holds: the environment under which tools are launched.
class UserToolPathResolving
{
public:
    virtual ~UserToolPathResolving() = default;
    virtual QProcessEnvironment environment(const QProcessEnvironment &augmenting) = 0;
};

// Builds a child-process PATH: the login shell's entries (probed once and kept; a failed probe
// is retried at most once per retry interval), then the default tool folders, the caller's own
// PATH entries and the version-manager folders, without duplicates.
//
// Thread-safe. environment() may block while the shell is probed, so call it off the GUI thread;
// concurrent callers wait for one probe instead of starting several.
class UserToolPath final : public UserToolPathResolving
{
public:
    using ShellPathProvider = std::function<std::optional<QString>()>;
    using Clock = std::function<QDateTime()>;

    UserToolPath(ShellPathProvider shellPath, QProcessEnvironment probeEnvironment,
                 std::chrono::milliseconds timeout, std::chrono::milliseconds retryInterval,
                 Clock now);

    // The process-wide instance: the login shell, the process environment, 5 s, 60 s.
    static UserToolPath &shared();

    QProcessEnvironment environment(const QProcessEnvironment &augmenting) override;

private:
    QStringList shellEntries(); // called with m_lock held

    const ShellPathProvider m_shellPath;
    const QProcessEnvironment m_probeEnvironment;
    const std::chrono::milliseconds m_timeout;
    const std::chrono::milliseconds m_retryInterval;
    const Clock m_now;

    std::mutex m_lock;
    std::optional<QStringList> m_probedEntries;
    std::optional<QDateTime> m_lastFailedProbe;
};

} // namespace kestrune
