#include "core/processtable.h"

#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrune {

static std::optional<QByteArray> readSmallFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    return QByteArray(buffer, n);
}

// "pid (comm) state ppid ... starttime ...": comm may hold spaces and parentheses, so the
// fields are counted from the last ')'. Read without allocating: the sampler of the agent
// runtime parses every process of the machine ten times a second.
static std::optional<ProcessInfo> parseStat(QByteArrayView stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return std::nullopt;
    // Field 3 of the table (state) is fields[0]; field 22 (starttime) is fields[19].
    std::array<QByteArrayView, 20> fields;
    size_t count = 0;
    for (qsizetype start = close + 2; count < fields.size() && start <= stat.size(); ++count) {
        qsizetype end = stat.indexOf(' ', start);
        if (end < 0)
            end = stat.size();
        fields[count] = stat.sliced(start, end - start);
        start = end + 1;
    }
    if (count < fields.size() || fields[0].isEmpty())
        return std::nullopt;
    bool pidOk = false, parentOk = false, startOk = false;
    ProcessInfo info;
    const qsizetype pidEnd = stat.indexOf(' ');
    info.pid = stat.first(pidEnd < 0 ? 0 : pidEnd).toInt(&pidOk);
    info.state = fields[0].front();
    info.parentPid = fields[1].toInt(&parentOk);
    info.startTicks = fields[19].toULongLong(&startOk);
    if (!pidOk || !parentOk || !startOk)
        return std::nullopt;
    return info;
}

static std::optional<qint64> bootTime()
{
    const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray contents;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            contents.append(buffer, n);
    }
    ::close(fd);
    const qsizetype at = contents.indexOf("\nbtime ");
    if (at < 0)
        return std::nullopt;
    const qsizetype end = contents.indexOf('\n', at + 1);
    bool ok = false;
    const qint64 seconds = contents.mid(at + 7, end - at - 7).trimmed().toLongLong(&ok);
    return ok ? std::optional(seconds) : std::nullopt;
}

QDateTime ProcessInfo::startTime() const
{
    const std::optional<qint64> boot = bootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticksPerSecond <= 0)
        return {};
    const qint64 milliseconds = qint64(startTicks) * 1000 / ticksPerSecond;
    return QDateTime::fromMSecsSinceEpoch(*boot * 1000 + milliseconds, Qt::UTC);
}

namespace ProcessTable {

std::optional<ProcessInfo> find(qint32 pid)
{
    if (pid < 1)
        return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const std::optional<QByteArray> stat = readSmallFile(path);
    return stat ? parseStat(*stat) : std::nullopt;
}

QList<ProcessInfo> read()
{
    return tryRead().value_or(QList<ProcessInfo>());
}

std::optional<qint64> bootTimeSeconds()
{
    static const std::optional<qint64> boot = bootTime();
    return boot;
}

std::optional<QList<ProcessInfo>> tryRead()
{
    QList<ProcessInfo> table;
    table.reserve(1024);
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid < 1 || pid > INT_MAX)
            continue;
        // Relative to the open /proc and parsed from the stack: no path walk, no allocation.
        char path[32];
        std::snprintf(path, sizeof path, "%ld/stat", pid);
        const int fd = ::openat(::dirfd(proc), path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[1024];
        ssize_t n;
        do {
            n = ::read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n <= 0)
            continue;
        if (std::optional<ProcessInfo> info = parseStat(QByteArrayView(buffer, n)))
            table.append(*info);
    }
    ::closedir(proc);
    std::sort(table.begin(), table.end(),
              [](const ProcessInfo &a, const ProcessInfo &b) { return a.pid < b.pid; });
    return table;
}

std::expected<QString, int> executable(qint32 pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    if (n < 0)
        return std::unexpected(errno);
    QString result = QString::fromLocal8Bit(target, n);
    const QLatin1String deleted(" (deleted)");
    if (result.endsWith(deleted))
        result.chop(deleted.size());
    return result;
}

std::optional<QString> commandName(qint32 pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
    const std::optional<QByteArray> comm = pid < 1 ? std::nullopt : readSmallFile(path);
    if (!comm)
        return std::nullopt;
    return QString::fromLocal8Bit(comm->endsWith('\n') ? comm->chopped(1) : *comm);
}

std::optional<quint64> cpuTicks(qint32 pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const std::optional<QByteArray> stat = pid < 1 ? std::nullopt : readSmallFile(path);
    const qsizetype close = stat ? stat->lastIndexOf(')') : -1;
    if (close < 0)
        return std::nullopt;
    // Fields 14 and 15 of the table (utime, stime) are [11] and [12] after the command name.
    const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    bool userOk = false, systemOk = false;
    const quint64 user = fields.at(11).toULongLong(&userOk);
    const quint64 system = fields.at(12).toULongLong(&systemOk);
    if (!userOk || !systemOk)
        return std::nullopt;
    return user + system;
}

static void appendDescendants(qint32 pid, const QMultiHash<qint32, qsizetype> &childrenOf,
                              const QList<ProcessInfo> &table, QList<ProcessInfo> &out)
{
    QList<qsizetype> children = childrenOf.values(pid);
    std::sort(children.begin(), children.end()); // table order
    for (qsizetype index : children) {
        out.append(table.at(index));
        appendDescendants(table.at(index).pid, childrenOf, table, out);
    }
}

QList<ProcessInfo> descendants(qint32 root, const QList<ProcessInfo> &table)
{
    QMultiHash<qint32, qsizetype> childrenOf;
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (table.at(i).pid != table.at(i).parentPid)
            childrenOf.insert(table.at(i).parentPid, i);
    }
    QList<ProcessInfo> out;
    if (root >= 1)
        appendDescendants(root, childrenOf, table, out);
    return out;
}

bool isAlive(const ProcessInfo &process)
{
    const std::optional<ProcessInfo> now = find(process.pid);
    return now && now->startTicks == process.startTicks && !now->isZombie();
}

} // namespace ProcessTable

} // namespace kestrune
