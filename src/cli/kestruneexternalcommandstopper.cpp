#include "cli/kestruneexternalcommandstopper.h"

#include "core/kestruneprocesstreeterminator.h"
#include "core/processhandle.h"
#include "core/processtable.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace kestrune::KestruneExternalCommandStopper {

using Error = KestruneProcessTreeTerminationError;
using namespace std::chrono_literals;

static constexpr qint64 startToleranceMs = 2000; // the boot time in /proc/stat is whole seconds
static constexpr int probes = 20;

static QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

std::expected<void, Error> stop(qint32 pid, const ExpectedProcess &expected)
{
    if (pid < 1)
        return std::unexpected(Error{Error::Kind::invalidPID, pid});
    // From here on the pidfd holds on to whichever process has the pid now; every check below
    // and every signal concern that one process.
    std::expected<ProcessHandle, int> process = ProcessHandle::open(pid);
    if (!process)
        return {}; // already gone
    const std::optional<ProcessInfo> info = ProcessTable::find(pid);
    if (!info || info->isZombie() || process->hasEnded())
        return {};
    const QDateTime started = info->startTime();
    if (!started.isValid() || !expected.startedAt.isValid()
        || started.msecsTo(expected.startedAt) < -startToleranceMs) {
        return std::unexpected(Error{Error::Kind::notTheRecordedCommand, pid});
    }
    if (expected.executable) {
        const std::expected<QString, int> executable = ProcessTable::executable(pid);
        if (!executable && executable.error() == EACCES)
            return std::unexpected(Error{Error::Kind::permissionDenied, pid});
        if (!executable || canonical(*executable) != canonical(*expected.executable))
            return std::unexpected(Error{Error::Kind::notTheRecordedCommand, pid});
    }

    KestruneProcessTreeTerminator::terminate(*process);
    for (int probe = 0; probe < probes; ++probe) {
        if (process->hasEnded())
            return {};
        std::this_thread::sleep_for(10ms);
    }
    switch (const int error = process->signal(SIGKILL)) {
    case 0:
    case ESRCH:
        return {};
    case EPERM:
        return std::unexpected(Error{Error::Kind::permissionDenied, pid});
    default:
        return std::unexpected(Error{Error::Kind::signalFailed, pid, error});
    }
}

} // namespace kestrune::KestruneExternalCommandStopper
