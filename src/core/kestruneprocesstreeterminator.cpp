#include "core/kestruneprocesstreeterminator.h"

#include "core/processhandle.h"
#include "core/processtable.h"

#include <csignal>
#include <thread>

namespace kestrune::KestruneProcessTreeTerminator {

using namespace std::chrono_literals;

static constexpr auto watchStep = 10ms;

// A pre-order list (each process before its children) turned into post-order (children first,
// siblings kept in order), so every subtree is signalled before its parent.
static QList<ProcessInfo> deepestFirst(const QList<ProcessInfo> &preOrder)
{
    QList<ProcessInfo> out;
    QList<ProcessInfo> ancestors;
    for (const ProcessInfo &process : preOrder) {
        while (!ancestors.isEmpty() && ancestors.last().pid != process.parentPid)
            out.append(ancestors.takeLast());
        ancestors.append(process);
    }
    while (!ancestors.isEmpty())
        out.append(ancestors.takeLast());
    return out;
}

static void send(const ProcessInfo &process, int signalNumber)
{
    if (std::expected<ProcessHandle, int> handle = ProcessHandle::open(process))
        handle->signal(signalNumber);
}

QList<qint32> processTree(qint32 pid)
{
    if (pid < 1)
        return {};
    QList<qint32> tree{pid};
    for (const ProcessInfo &process : ProcessTable::descendants(pid, ProcessTable::read()))
        tree.append(process.pid);
    return tree;
}

// The descendants of `root` as the table shows them. Read while the root was alive throughout,
// the parent links name its children; once it has ended, its pid may belong to another process.
static QList<ProcessInfo> descendantsOf(const ProcessHandle &root)
{
    QList<ProcessInfo> descendants = ProcessTable::descendants(root.pid(), ProcessTable::read());
    return root.hasEnded() ? QList<ProcessInfo>() : descendants;
}

void terminate(qint32 pid)
{
    if (std::expected<ProcessHandle, int> root = ProcessHandle::open(pid))
        terminate(*root);
}

void terminate(const ProcessHandle &root)
{
    for (const ProcessInfo &process : deepestFirst(descendantsOf(root)))
        send(process, SIGTERM);
    root.signal(SIGTERM);
}

static bool anyAlive(const ProcessHandle &root, const QList<ProcessInfo> &known)
{
    if (!root.hasEnded())
        return true;
    return std::any_of(known.begin(), known.end(), ProcessTable::isAlive);
}

static bool waitUntilGone(const ProcessHandle &root, QList<ProcessInfo> &known,
                          std::chrono::milliseconds grace, bool refresh)
{
    for (auto waited = 0ms; waited < grace; waited += watchStep) {
        if (refresh) {
            for (const ProcessInfo &process : descendantsOf(root)) {
                if (!known.contains(process))
                    known.append(process);
            }
        }
        if (!anyAlive(root, known))
            return true;
        std::this_thread::sleep_for(watchStep);
    }
    return false;
}

void stop(const ProcessHandle &root, std::chrono::milliseconds grace)
{
    QList<ProcessInfo> known = descendantsOf(root);
    for (const ProcessInfo &process : deepestFirst(known))
        send(process, SIGTERM);
    root.signal(SIGTERM);

    if (grace > 0ms && waitUntilGone(root, known, grace, true))
        return;
    for (auto it = known.crbegin(); it != known.crend(); ++it) {
        if (ProcessTable::isAlive(*it))
            send(*it, SIGKILL);
    }
    if (!root.hasEnded())
        root.signal(SIGKILL);
    if (grace > 0ms)
        waitUntilGone(root, known, grace, false);
}

} // namespace kestrune::KestruneProcessTreeTerminator
