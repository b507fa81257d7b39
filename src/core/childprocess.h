#pragma once

#include "core/processhandle.h"
#include "core/processlaunch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

enum class ProcessStream { standardOutput, standardError };

// How a child ended: its exit code, or the number of the signal that ended it.
struct ProcessExit
{
    enum class Reason { exited, signalled };

    Reason reason = Reason::exited;
    int code = 0;

    bool operator==(const ProcessExit &) const = default;
};

// Why a child could not be started: the errno of the spawn (a missing or non-executable
// program, a working directory that cannot be entered, ...).
struct ProcessLaunchError
{
    int error = 0;

    // The system's description of the error ("No such file or directory").
    QString description() const;
    bool operator==(const ProcessLaunchError &) const = default;
};

// The project's one way to run a child process (posix_spawn, a pidfd, /proc). Each child has
// one I/O thread of its own that reads its pipes as data arrives (so a child filling one pipe
// never stalls while the other is read), writes queued standard input in order, reaps the child
// through its pidfd and runs a deadline. Handlers run on that thread, one call at a time.
//
// The object stays alive until the child has ended and its output is read, even when the
// caller lets go of it; releasing it never stops the child. SIGPIPE is ignored process-wide
// from the first start on, so writing to a child that has gone cannot end the application.
// All members may be called from any thread.
class ChildProcess : public std::enable_shared_from_this<ChildProcess>
{
public:
    struct Handlers
    {
        // A chunk of a piped stream, in arrival order.
        std::function<void(ProcessStream, QByteArrayView)> output;
        // The child has ended; output of its descendants may still follow.
        std::function<void(const ProcessExit &)> exited;
        // The child has ended and every piped stream is at its end (or was given up after a
        // tree stop); runs before finished() completes.
        std::function<void(const ProcessExit &)> finished;
    };

    static std::expected<std::shared_ptr<ChildProcess>, ProcessLaunchError>
    start(const ProcessLaunch &launch, Handlers handlers = {});

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    qint32 pid() const { return m_process.pid(); }
    // Not yet ended. Sending signals is safe either way: they go through the pidfd.
    bool isRunning() const { return !m_ended.load(); }

    // Queues bytes for the child's standard input (a pipe); writes keep their order and never
    // block the caller. Once the child has ended or closed its input, writes are dropped.
    void write(QByteArray bytes);
    // Closes the standard input after the queued writes, so the child reads end of file.
    void closeStandardInput();

    // 0, or the errno of the failed send (ESRCH once the child has ended).
    int signal(int signalNumber) const;
    // Stops the child and its descendants (KestruneProcessTreeTerminator::stop); blocks for up
    // to twice `grace`. From then on, the end of output is awaited at most 0.1 s past the
    // child's end, so a descendant that escaped the stop cannot hold the run open through an
    // inherited pipe.
    void stopTree(std::chrono::milliseconds grace);

    // Runs `action` on the I/O thread once `after` has passed, unless the child has finished
    // by then. A later call replaces an earlier deadline.
    void setDeadline(std::chrono::milliseconds after, std::function<void()> action);

    QFuture<ProcessExit> exited() const { return m_exitedFuture; }
    QFuture<ProcessExit> finished() const { return m_finishedFuture; }

private:
    ChildProcess(ProcessHandle process, Handlers handlers, int stdinFd, int stdoutFd,
                 int stderrFd, int wakeFd);

    void run();
    void wake() const;
    void writePending();
    void readOnce(int &fd, ProcessStream stream, char *buffer, size_t size);
    void reap();
    void closeInput();

    const ProcessHandle m_process;
    Handlers m_handlers; // touched by the I/O thread only, cleared when it ends
    int m_stdoutFd;      // I/O thread only
    int m_stderrFd;      // I/O thread only
    const int m_wakeFd;

    mutable std::mutex m_lock; // guards the fields below
    int m_stdinFd;
    std::deque<QByteArray> m_pendingInput;
    qsizetype m_pendingOffset = 0;
    bool m_closeInputRequested = false;
    bool m_abandonOutputAtEnd = false;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::function<void()> m_deadlineAction;

    std::atomic<bool> m_ended = false;
    std::optional<ProcessExit> m_exit; // I/O thread only
    QPromise<ProcessExit> m_exitedPromise;
    QPromise<ProcessExit> m_finishedPromise;
    QFuture<ProcessExit> m_exitedFuture;
    QFuture<ProcessExit> m_finishedFuture;
};

} // namespace kestrune
