#pragma once

#include <QtGlobal>

#include <expected>

namespace kestrune {

struct ProcessInfo;

// A pidfd: a reference to one process that stays with it when its pid is reused, so signals
// sent through it can never reach another process. Move-only; closes the descriptor.
class ProcessHandle
{
public:
    // The process now holding `pid`, or the errno of the failure (ESRCH: no such process).
    static std::expected<ProcessHandle, int> open(qint32 pid);
    // The process `expected` describes, only if it still holds its pid (same start); ESRCH
    // otherwise.
    static std::expected<ProcessHandle, int> open(const ProcessInfo &expected);
    // Takes ownership of a pidfd already open for `pid`.
    static ProcessHandle adopt(int fd, qint32 pid) { return ProcessHandle(fd, pid); }

    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
    ~ProcessHandle();

    qint32 pid() const { return m_pid; }
    int fd() const { return m_fd; }
    // 0, or the errno of the failed send (ESRCH once the process has ended).
    int signal(int signalNumber) const;
    // The process has ended (a zombie counts as ended).
    bool hasEnded() const;

private:
    ProcessHandle(int fd, qint32 pid) : m_fd(fd), m_pid(pid) {}

    int m_fd = -1;
    qint32 m_pid = 0;
};

} // namespace kestrune
