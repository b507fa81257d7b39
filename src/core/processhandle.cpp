#include "core/processhandle.h"

#include "core/processtable.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace kestrune {

std::expected<ProcessHandle, int> ProcessHandle::open(qint32 pid)
{
    if (pid < 1)
        return std::unexpected(ESRCH);
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0)
        return std::unexpected(errno);
    // pidfd_open sets close-on-exec itself.
    return ProcessHandle(int(fd), pid);
}

std::expected<ProcessHandle, int> ProcessHandle::open(const ProcessInfo &expected)
{
    std::expected<ProcessHandle, int> handle = open(expected.pid);
    if (!handle)
        return handle;
    // The descriptor was opened on whoever held the pid; if the table still shows the expected
    // start now, that process held the pid all along, so the descriptor refers to it.
    const std::optional<ProcessInfo> now = ProcessTable::find(expected.pid);
    if (!now || now->startTicks != expected.startTicks)
        return std::unexpected(ESRCH);
    return handle;
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_pid(other.m_pid)
{
}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_pid = other.m_pid;
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ProcessHandle::signal(int signalNumber) const
{
    if (::syscall(SYS_pidfd_send_signal, m_fd, signalNumber, nullptr, 0) == 0)
        return 0;
    return errno;
}

bool ProcessHandle::hasEnded() const
{
    // A pidfd becomes readable when its process ends, reaped or not.
    pollfd entry{m_fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace kestrune
