#include "core/childprocess.h"

#include "core/kestruneprocesstreeterminator.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <thread>
#include <utility>
#include <vector>

extern char **environ;

namespace kestrune {

QString ProcessLaunchError::description() const
{
    return qt_error_string(error);
}

namespace {

// A descriptor closed when it goes out of scope, unless released.
struct OwnedFd
{
    int fd = -1;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

struct Pipe
{
    OwnedFd read;
    OwnedFd write;

    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read.fd = keepAboveStandardStreams(fds[0]);
        write.fd = keepAboveStandardStreams(fds[1]);
        return read.fd >= 0 && write.fd >= 0;
    }

    // When the application has closed one of its own standard streams, a new pipe can land on
    // 0, 1 or 2, where the child's redirections would clobber it.
    static int keepAboveStandardStreams(int fd)
    {
        if (fd > 2)
            return fd;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        return moved;
    }
};

// NUL-terminated byte strings for the spawn, kept alive for the call.
class CStrings
{
public:
    void append(QByteArray text) { m_storage.push_back(std::move(text)); }
    char **pointers()
    {
        m_pointers.clear();
        for (QByteArray &text : m_storage)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

} // namespace

static void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

static int addChannel(posix_spawn_file_actions_t *actions, ProcessLaunch::Channel channel,
                      int pipeEnd, int target)
{
    switch (channel) {
    case ProcessLaunch::Channel::inherit:
        return 0;
    case ProcessLaunch::Channel::null:
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case ProcessLaunch::Channel::pipe:
        return posix_spawn_file_actions_adddup2(actions, pipeEnd, target);
    }
    return EINVAL;
}

static int spawn(const ProcessLaunch &launch, const Pipe &in, const Pipe &out, const Pipe &err,
                 pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);

    int rc = addChannel(&actions, launch.standardInput, in.read.fd, STDIN_FILENO);
    if (rc == 0)
        rc = addChannel(&actions, launch.standardOutput, out.write.fd, STDOUT_FILENO);
    if (rc == 0)
        rc = addChannel(&actions, launch.standardError, err.write.fd, STDERR_FILENO);
    const QByteArray directory = launch.workingDirectory ? QFile::encodeName(*launch.workingDirectory)
                                                         : QByteArray();
    if (rc == 0 && launch.workingDirectory)
        rc = posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    // Only the three standard streams reach the child, whatever other code left inheritable.
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t brokenPipe; // ignored here (see ignoreBrokenPipes), default again in the child
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &brokenPipe);
    if (launch.grouping == ProcessLaunch::Grouping::newGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    } else if (launch.grouping == ProcessLaunch::Grouping::newSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attributes, flags);

    CStrings arguments;
    arguments.append(QFile::encodeName(launch.program));
    for (const QString &argument : launch.arguments)
        arguments.append(argument.toLocal8Bit());
    CStrings environment;
    if (launch.environment) {
        for (const QString &entry : launch.environment->toStringList())
            environment.append(entry.toLocal8Bit());
    }

    if (rc == 0) {
        const QByteArray program = QFile::encodeName(launch.program);
        rc = posix_spawn(pid, program.constData(), &actions, &attributes, arguments.pointers(),
                         launch.environment ? environment.pointers() : environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

static void setNonBlocking(int fd)
{
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::expected<std::shared_ptr<ChildProcess>, ProcessLaunchError>
ChildProcess::start(const ProcessLaunch &launch, Handlers handlers)
{
    ignoreBrokenPipes();
    using Channel = ProcessLaunch::Channel;
    Pipe in, out, err;
    if ((launch.standardInput == Channel::pipe && !in.open())
        || (launch.standardOutput == Channel::pipe && !out.open())
        || (launch.standardError == Channel::pipe && !err.open())) {
        return std::unexpected(ProcessLaunchError{errno});
    }
    OwnedFd wakeFd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (wakeFd.fd < 0)
        return std::unexpected(ProcessLaunchError{errno});

    pid_t pid = 0;
    if (const int rc = spawn(launch, in, out, err, &pid); rc != 0)
        return std::unexpected(ProcessLaunchError{rc});
    // Nobody else reaps our children, so the pid cannot be reused before this opens it.
    std::expected<ProcessHandle, int> process = ProcessHandle::open(pid);
    if (!process) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::unexpected(ProcessLaunchError{process.error()});
    }

    setNonBlocking(in.write.fd);
    setNonBlocking(out.read.fd);
    setNonBlocking(err.read.fd);
    std::shared_ptr<ChildProcess> child(
        new ChildProcess(std::move(*process), std::move(handlers), in.write.release(),
                         out.read.release(), err.read.release(), wakeFd.release()));
    std::thread([child] { child->run(); }).detach();
    return child;
}

ChildProcess::ChildProcess(ProcessHandle process, Handlers handlers, int stdinFd, int stdoutFd,
                           int stderrFd, int wakeFd)
    : m_process(std::move(process))
    , m_handlers(std::move(handlers))
    , m_stdoutFd(stdoutFd)
    , m_stderrFd(stderrFd)
    , m_wakeFd(wakeFd)
    , m_stdinFd(stdinFd)
{
    m_exitedPromise.start();
    m_finishedPromise.start();
    m_exitedFuture = m_exitedPromise.future();
    m_finishedFuture = m_finishedPromise.future();
}

ChildProcess::~ChildProcess()
{
    for (int fd : {m_stdinFd, m_stdoutFd, m_stderrFd, m_wakeFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ChildProcess::wake() const
{
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void ChildProcess::write(QByteArray bytes)
{
    {
        std::lock_guard lock(m_lock);
        if (m_stdinFd < 0 || m_closeInputRequested || bytes.isEmpty())
            return;
        m_pendingInput.push_back(std::move(bytes));
    }
    wake();
}

void ChildProcess::closeStandardInput()
{
    {
        std::lock_guard lock(m_lock);
        m_closeInputRequested = true;
    }
    wake();
}

int ChildProcess::signal(int signalNumber) const
{
    return m_process.signal(signalNumber);
}

void ChildProcess::stopTree(std::chrono::milliseconds grace)
{
    {
        std::lock_guard lock(m_lock);
        m_abandonOutputAtEnd = true;
    }
    wake();
    if (isRunning())
        KestruneProcessTreeTerminator::stop(m_process, grace);
}

void ChildProcess::setDeadline(std::chrono::milliseconds after, std::function<void()> action)
{
    {
        std::lock_guard lock(m_lock);
        m_deadline = std::chrono::steady_clock::now() + after;
        m_deadlineAction = std::move(action);
    }
    wake();
}

void ChildProcess::writePending()
{
    std::lock_guard lock(m_lock);
    while (m_stdinFd >= 0 && !m_pendingInput.empty()) {
        const QByteArray &front = m_pendingInput.front();
        const ssize_t n = ::write(m_stdinFd, front.constData() + m_pendingOffset,
                                  size_t(front.size() - m_pendingOffset));
        if (n >= 0) {
            m_pendingOffset += n;
            if (m_pendingOffset == front.size()) {
                m_pendingInput.pop_front();
                m_pendingOffset = 0;
            }
        } else if (errno == EAGAIN) {
            return;
        } else if (errno != EINTR) {
            // EPIPE: the child closed its input, so nothing queued can arrive any more.
            m_pendingInput.clear();
            m_pendingOffset = 0;
            ::close(std::exchange(m_stdinFd, -1));
        }
    }
    if (m_stdinFd >= 0 && m_closeInputRequested)
        ::close(std::exchange(m_stdinFd, -1));
}

void ChildProcess::closeInput()
{
    std::lock_guard lock(m_lock);
    m_pendingInput.clear();
    m_pendingOffset = 0;
    if (m_stdinFd >= 0)
        ::close(std::exchange(m_stdinFd, -1));
}

void ChildProcess::readOnce(int &fd, ProcessStream stream, char *buffer, size_t size)
{
    const ssize_t n = ::read(fd, buffer, size);
    if (n > 0) {
        if (m_handlers.output)
            m_handlers.output(stream, QByteArrayView(buffer, n));
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // End of file; a failed read (which a pipe does not produce in practice) ends it too.
    ::close(std::exchange(fd, -1));
}

void ChildProcess::reap()
{
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PIDFD, id_t(m_process.fd()), &info, WEXITED);
    } while (rc < 0 && errno == EINTR);
    ProcessExit exit;
    if (rc == 0 && info.si_code == CLD_EXITED)
        exit = {ProcessExit::Reason::exited, info.si_status};
    else if (rc == 0)
        exit = {ProcessExit::Reason::signalled, info.si_status};
    else // reaped behind our back (SIGCHLD set to SIG_IGN): the status is lost
        exit = {ProcessExit::Reason::exited, -1};
    m_exit = exit;
    m_ended = true;
    closeInput();
    if (m_handlers.exited)
        m_handlers.exited(exit);
    m_exitedPromise.addResult(exit);
    m_exitedPromise.finish();
}

void ChildProcess::run()
{
    using Clock = std::chrono::steady_clock;
    // After a tree stop, killed descendants close the pipes within moments; one that escaped the
    // stop may hold them for good, so their end is awaited only this long past the child's end.
    constexpr auto abandonGrace = std::chrono::milliseconds(100);
    std::optional<Clock::time_point> abandonAt;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        writePending();
        bool abandon = false;
        bool wantWrite = false;
        std::optional<Clock::time_point> wakeAt;
        std::function<void()> deadlineAction;
        {
            std::lock_guard lock(m_lock);
            abandon = m_abandonOutputAtEnd;
            wantWrite = m_stdinFd >= 0 && !m_pendingInput.empty();
            if (m_deadline && *m_deadline <= Clock::now()) {
                m_deadline.reset();
                deadlineAction = std::exchange(m_deadlineAction, {});
            }
            wakeAt = m_deadline;
        }
        if (deadlineAction) {
            deadlineAction();
            continue;
        }
        if (m_ended && abandon && !abandonAt)
            abandonAt = Clock::now() + abandonGrace;
        if (abandonAt && *abandonAt <= Clock::now()) {
            // Take what is already in the pipes, but wait no longer for their end.
            for (auto [fd, stream] : {std::pair{&m_stdoutFd, ProcessStream::standardOutput},
                                      std::pair{&m_stderrFd, ProcessStream::standardError}}) {
                for (int i = 0; i < 16 && *fd >= 0; ++i)
                    readOnce(*fd, stream, buffer.data(), buffer.size());
                if (*fd >= 0)
                    ::close(std::exchange(*fd, -1));
            }
        }
        if (m_ended && m_stdoutFd < 0 && m_stderrFd < 0)
            break;
        if (abandonAt && (!wakeAt || *abandonAt < *wakeAt))
            wakeAt = abandonAt;
        int timeout = -1;
        if (wakeAt) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now());
            timeout = int(std::clamp<qint64>(left.count(), 0, INT_MAX));
        }

        pollfd fds[5];
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            if (fd < 0)
                return -1;
            fds[count] = {fd, events, 0};
            return int(count++);
        };
        watch(m_wakeFd, POLLIN);
        const int outIndex = watch(m_stdoutFd, POLLIN);
        const int errIndex = watch(m_stderrFd, POLLIN);
        const int endIndex = m_ended ? -1 : watch(m_process.fd(), POLLIN);
        if (wantWrite) { // the writes themselves happen at the top of the loop
            std::lock_guard lock(m_lock);
            watch(m_stdinFd, POLLOUT);
        }

        if (::poll(fds, count, timeout) < 0)
            continue; // EINTR
        if (fds[0].revents) {
            quint64 ignored;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &ignored, sizeof ignored);
        }
        if (outIndex >= 0 && fds[outIndex].revents)
            readOnce(m_stdoutFd, ProcessStream::standardOutput, buffer.data(), buffer.size());
        if (errIndex >= 0 && fds[errIndex].revents)
            readOnce(m_stderrFd, ProcessStream::standardError, buffer.data(), buffer.size());
        if (endIndex >= 0 && fds[endIndex].revents)
            reap();
    }

    const ProcessExit exit = *m_exit;
    if (m_handlers.finished)
        m_handlers.finished(exit);
    m_handlers = {}; // their captures may hold this object
    {
        std::lock_guard lock(m_lock);
        m_deadline.reset();
        m_deadlineAction = {}; // so may the deadline's
    }
    m_finishedPromise.addResult(exit);
    m_finishedPromise.finish();
}

} // namespace kestrune
