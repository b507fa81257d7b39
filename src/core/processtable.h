#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace kestrune {

// One entry of the kernel's process table, as /proc/<pid>/stat gives it. The pid and the start
// (in clock ticks after boot) together name one process for good: a reused pid starts later.
struct ProcessInfo
{
    qint32 pid = 0;
    qint32 parentPid = 0;
    char state = '?'; // R, S, D, T, Z, ...
    quint64 startTicks = 0;

    // An ended process that its parent has not reaped yet is as good as gone.
    bool isZombie() const { return state == 'Z' || state == 'X'; }
    // Wall-clock start, to about a second (the kernel's boot time is in whole seconds).
    QDateTime startTime() const;

    bool operator==(const ProcessInfo &) const = default;
};

// Reads of /proc. Every call reads afresh; nothing is cached.
namespace ProcessTable {

// Every process, in ascending pid order. Processes that end while the table is read are left out.
QList<ProcessInfo> read();
// The same, or none when /proc cannot be listed at all (so callers can tell "nothing there"
// from "could not look").
std::optional<QList<ProcessInfo>> tryRead();
// The kernel's boot time in seconds since 1970, read once per process (the value in /proc/stat
// may move by a second as the clock is adjusted, which would change computed start times);
// none when it cannot be read.
std::optional<qint64> bootTimeSeconds();
std::optional<ProcessInfo> find(qint32 pid);
// The process's executable (the target of /proc/<pid>/exe, without the " (deleted)" mark of a
// replaced file), or the errno of the failed read (ENOENT for a gone process, EACCES for another
// user's).
std::expected<QString, int> executable(qint32 pid);
// The process's command name (/proc/<pid>/comm, at most 15 bytes), or none once it has gone.
std::optional<QString> commandName(qint32 pid);
// User plus system CPU time the process has used, in clock ticks, or none once it has gone.
std::optional<quint64> cpuTicks(qint32 pid);
// `root`'s descendants in `table`, each before its own children, siblings in table order.
QList<ProcessInfo> descendants(qint32 root, const QList<ProcessInfo> &table);
// The same process is still there and has not ended.
bool isAlive(const ProcessInfo &process);

} // namespace ProcessTable

} // namespace kestrune
