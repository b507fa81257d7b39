#include "agent/conversations/agentconversationdiskfiles.h"

#include "core/uuidcoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

namespace {

constexpr qint64 readChunk = 65536;

class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

AgentConversationFailure posixFailure(const QString &path, int code)
{
    return FileSystemError::fromErrno(path, code);
}

AgentConversationFailure invalid(const QString &path)
{
    return AgentConversationStoreError::invalidAsset(path);
}

QString revisionOf(const struct stat &s)
{
    return QStringLiteral("%1:%2:%3:%4:%5:%6:%7")
        .arg(quint64(s.st_dev))
        .arg(quint64(s.st_ino))
        .arg(qint64(s.st_size))
        .arg(qint64(s.st_mtim.tv_sec))
        .arg(qint64(s.st_mtim.tv_nsec))
        .arg(qint64(s.st_ctim.tv_sec))
        .arg(qint64(s.st_ctim.tv_nsec));
}

// The canonical form of a folder that may not exist yet: its deepest existing ancestor resolved,
// the rest appended.
QString canonicalFolder(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (!existing.isEmpty() && existing != u"/") {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            rest.prepend(canonical);
            return rest.join(u'/');
        }
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    return u'/' + rest.join(u'/');
}

// The part of `path` below `root`, or nothing when it is not beneath it.
std::optional<QString> beneath(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return std::nullopt;
    if (path == root)
        return QString();
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (path.startsWith(prefix))
        return path.mid(prefix.size());
    return std::nullopt;
}

} // namespace

struct AgentConversationDiskFiles::Opened
{
    Descriptor descriptor;
    struct stat status;
};

AgentConversationDiskFiles::AgentConversationDiskFiles(const QString &trustedRoot)
    : m_givenRoot(trustedRoot.isEmpty() ? QString() : QDir::cleanPath(trustedRoot))
    , m_canonicalRoot(canonicalFolder(trustedRoot))
{}

AgentConversationResult<AgentConversationDiskFiles::Opened>
AgentConversationDiskFiles::openForReading(const QString &path, bool allowsMissing,
                                           bool *missing) const
{
    if (!path.startsWith(u'/'))
        return std::unexpected(invalid(path));
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty() || components.contains(QStringLiteral("..")))
        return std::unexpected(invalid(path));

    // Where the no-follow walk starts, and the components it walks.
    QString start;
    QStringList walk;
    std::optional<QString> below = beneath(path, m_givenRoot);
    if (!below)
        below = beneath(path, m_canonicalRoot);
    if (below && !below->isEmpty()) {
        start = m_canonicalRoot;
        walk = below->split(u'/', Qt::SkipEmptyParts);
    } else {
        start = u'/' + components.mid(0, components.size() - 1).join(u'/');
        walk = {components.last()};
    }

    const auto openFailed = [&](int code) -> AgentConversationFailure {
        if (allowsMissing && code == ENOENT && missing)
            *missing = true;
        return invalid(path);
    };
    Descriptor folder(::open(encoded(start).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::unexpected(openFailed(errno));
    for (qsizetype i = 0; i + 1 < walk.size(); ++i) {
        Descriptor next(::openat(folder.get(), encoded(walk[i]).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return std::unexpected(openFailed(errno));
        folder = std::move(next);
    }
    Opened file;
    file.descriptor = Descriptor(::openat(folder.get(), encoded(walk.last()).constData(),
                                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.descriptor.valid())
        return std::unexpected(openFailed(errno));
    if (::fstat(file.descriptor.get(), &file.status) != 0 || !S_ISREG(file.status.st_mode))
        return std::unexpected(invalid(path));
    return file;
}

AgentConversationResult<QByteArray>
AgentConversationDiskFiles::readBytes(const QString &path, const Opened &file,
                                      qint64 maximumBytes, bool prefixOnly,
                                      const std::stop_token &stop)
{
    const auto tooLarge = [&](qint64 size) {
        return std::unexpected(AgentAttachmentStoreError{AgentAttachmentStoreError::TooLarge{
            QFileInfo(path).fileName(), maximumBytes, size}});
    };
    if (!prefixOnly && file.status.st_size > maximumBytes)
        return tooLarge(file.status.st_size);
    if (stop.stop_requested())
        return std::unexpected(AgentConversationFailure::Cancelled{});

    QByteArray bytes;
    if (!prefixOnly)
        bytes.reserve(qsizetype(file.status.st_size));
    for (;;) {
        qint64 ask = readChunk;
        if (prefixOnly) {
            if (bytes.size() >= maximumBytes)
                break;
            ask = std::min(maximumBytes - bytes.size(), readChunk);
        }
        const qsizetype before = bytes.size();
        bytes.resize(before + ask);
        ssize_t n;
        do {
            n = ::read(file.descriptor.get(), bytes.data() + before, size_t(ask));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return std::unexpected(posixFailure(path, errno ? errno : EIO));
        bytes.resize(before + n);
        if (n == 0)
            break;
        if (bytes.size() > maximumBytes)
            return tooLarge(bytes.size());
        if (stop.stop_requested())
            return std::unexpected(AgentConversationFailure::Cancelled{});
    }

    struct stat after;
    if (::fstat(file.descriptor.get(), &after) != 0 || after.st_size != file.status.st_size
        || after.st_mtim.tv_sec != file.status.st_mtim.tv_sec
        || after.st_mtim.tv_nsec != file.status.st_mtim.tv_nsec
        || after.st_ctim.tv_sec != file.status.st_ctim.tv_sec
        || after.st_ctim.tv_nsec != file.status.st_ctim.tv_nsec)
        return std::unexpected(AgentConversationStoreError::sourceChanged(path));
    return bytes;
}

AgentConversationResult<QByteArray> AgentConversationDiskFiles::read(const QString &path,
                                                                     std::stop_token stop)
{
    return readOriginal(path, defaultReadLimit, stop);
}

AgentConversationResult<QByteArray>
AgentConversationDiskFiles::readOriginal(const QString &path, qint64 maximumBytes,
                                         std::stop_token stop)
{
    AgentConversationResult<Opened> file = openForReading(path, false);
    if (!file)
        return std::unexpected(file.error());
    return readBytes(path, *file, maximumBytes, false, stop);
}

AgentConversationResult<std::optional<QByteArray>>
AgentConversationDiskFiles::readOriginalIfPresent(const QString &path, qint64 maximumBytes,
                                                  std::stop_token stop)
{
    bool missing = false;
    AgentConversationResult<Opened> file = openForReading(path, true, &missing);
    if (!file) {
        if (missing)
            return std::optional<QByteArray>();
        return std::unexpected(file.error());
    }
    AgentConversationResult<QByteArray> bytes = readBytes(path, *file, maximumBytes, false, stop);
    if (!bytes)
        return std::unexpected(bytes.error());
    return std::optional<QByteArray>(std::move(*bytes));
}

AgentConversationResult<AgentConversationFileSnapshot>
AgentConversationDiskFiles::readSnapshot(const QString &path, std::stop_token stop)
{
    AgentConversationResult<Opened> file = openForReading(path, false);
    if (!file)
        return std::unexpected(file.error());
    AgentConversationResult<QByteArray> bytes
        = readBytes(path, *file, defaultReadLimit, false, stop);
    if (!bytes)
        return std::unexpected(bytes.error());
    return AgentConversationFileSnapshot{std::move(*bytes), revisionOf(file->status)};
}

AgentConversationResult<AgentConversationFileSnapshot>
AgentConversationDiskFiles::readPrefixSnapshot(const QString &path, qint64 maximumBytes,
                                               std::stop_token stop)
{
    if (maximumBytes < 0)
        return std::unexpected(invalid(path));
    AgentConversationResult<Opened> file = openForReading(path, false);
    if (!file)
        return std::unexpected(file.error());
    AgentConversationResult<QByteArray> bytes = readBytes(path, *file, maximumBytes, true, stop);
    if (!bytes)
        return std::unexpected(bytes.error());
    return AgentConversationFileSnapshot{std::move(*bytes), revisionOf(file->status)};
}

AgentConversationResult<QString> AgentConversationDiskFiles::sourceRevision(const QString &path)
{
    AgentConversationResult<Opened> file = openForReading(path, false);
    if (!file)
        return std::unexpected(file.error());
    return revisionOf(file->status);
}

AgentConversationResult<QString> AgentConversationDiskFiles::directoryIdentity(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(encoded(path).constData(), resolved))
        return std::unexpected(posixFailure(path, errno));
    Descriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::unexpected(posixFailure(path, EACCES));
    for (const QString &component :
         QFile::decodeName(resolved).split(u'/', Qt::SkipEmptyParts)) {
        Descriptor next(::openat(folder.get(), encoded(component).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return std::unexpected(posixFailure(path, errno ? errno : EIO));
        folder = std::move(next);
    }
    struct stat status;
    if (::fstat(folder.get(), &status) != 0)
        return std::unexpected(posixFailure(path, EIO));
    return QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
}

AgentConversationResult<void> AgentConversationDiskFiles::write(const QByteArray &data,
                                                                const QString &path)
{
    const QFileInfo target(path);
    const QString temporary = target.path() + QStringLiteral("/.") + target.fileName()
        + QStringLiteral(".tmp-") + UUIDCoding::string(QUuid::createUuid());
    const QByteArray temporaryName = encoded(temporary);
    Descriptor file(::open(temporaryName.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        return std::unexpected(posixFailure(path, errno));
    const auto fail = [&](int code) {
        ::unlink(temporaryName.constData());
        return std::unexpected(posixFailure(path, code));
    };
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = ::write(file.get(), data.constData() + written,
                                  size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        written += n;
    }
    if (::fsync(file.get()) != 0)
        return fail(errno);
    file = Descriptor();
    if (::rename(temporaryName.constData(), encoded(path).constData()) != 0)
        return fail(errno);
    Descriptor folder(::open(encoded(target.path()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return {};
}

AgentConversationResult<QStringList> AgentConversationDiskFiles::children(const QString &path)
{
    DIR *folder = ::opendir(encoded(path).constData());
    if (!folder)
        return std::unexpected(posixFailure(path, errno));
    QStringList entries;
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            entries.append(prefix + name);
    }
    const int code = errno;
    ::closedir(folder);
    if (code != 0)
        return std::unexpected(posixFailure(path, code));
    return entries;
}

bool AgentConversationDiskFiles::exists(const QString &path)
{
    struct stat status;
    return ::stat(encoded(path).constData(), &status) == 0;
}

AgentConversationResult<void> AgentConversationDiskFiles::createDirectory(const QString &path)
{
    QString partial;
    for (const QString &component : QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts)) {
        partial += u'/' + component;
        const QByteArray name = encoded(partial);
        if (::mkdir(name.constData(), 0700) == 0 || errno != EEXIST)
            continue;
        struct stat status;
        if (::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return std::unexpected(posixFailure(partial, ENOTDIR));
    }
    struct stat status;
    if (::stat(encoded(path).constData(), &status) != 0)
        return std::unexpected(posixFailure(path, errno));
    return {};
}

AgentConversationResult<void> AgentConversationDiskFiles::move(const QString &source,
                                                               const QString &destination)
{
    const QByteArray from = encoded(source);
    const QByteArray to = encoded(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
        != 0) {
        if (errno != EINVAL)
            return std::unexpected(posixFailure(source, errno));
        // A file system without the no-replace flag: check, then rename.
        struct stat status;
        if (::lstat(to.constData(), &status) == 0)
            return std::unexpected(posixFailure(destination, EEXIST));
        if (::rename(from.constData(), to.constData()) != 0)
            return std::unexpected(posixFailure(source, errno));
    }
    Descriptor folder(::open(encoded(QFileInfo(destination).path()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return {};
}

AgentConversationResult<void> AgentConversationDiskFiles::remove(const QString &path)
{
    const std::filesystem::path target(encoded(path).toStdString());
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        return std::unexpected(posixFailure(path, ENOENT));
    std::filesystem::remove_all(target, error);
    if (error)
        return std::unexpected(FileSystemError::fromErrorCode(path, error));
    return {};
}

std::optional<QString> AgentConversationDiskFiles::modificationSignature(const QString &path)
{
    struct stat status;
    if (::lstat(encoded(path).constData(), &status) != 0)
        return std::nullopt;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(quint64(status.st_ino))
        .arg(qint64(status.st_size))
        .arg(qint64(status.st_mtim.tv_sec))
        .arg(qint64(status.st_mtim.tv_nsec));
}

} // namespace kestrune
