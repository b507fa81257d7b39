#include "core/filestorage.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::FileStorage {

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

std::expected<QByteArray, FileSystemError> read(const QString &path, qint64 maximumSize)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(FileSystemError::fromErrno(path, errno));
    const auto fail = [&](int code) {
        ::close(fd);
        return std::unexpected(FileSystemError::fromErrno(path, code));
    };
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return fail(errno);
    if (S_ISDIR(status.st_mode))
        return fail(EISDIR);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        // Checked while reading, since the file may grow after fstat.
        if (bytes.size() + n > maximumSize) {
            ::close(fd);
            return std::unexpected(FileSystemError{
                path, EFBIG,
                QStringLiteral("The file is larger than %1 bytes").arg(maximumSize)});
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

static bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return ::fsync(fd) == 0;
}

std::expected<void, FileSystemError> writeAtomically(const QString &linkOrPath,
                                                     const QByteArray &bytes, FileAccess access)
{
    // A link stays a link: the file it points to is replaced, as users who link their settings
    // files into a dotfiles folder expect.
    const QFileInfo link(linkOrPath);
    const QString path = link.isSymLink() ? link.symLinkTarget() : linkOrPath;
    const QFileInfo target(path);
    const QString temporaryPath = target.absoluteDir().filePath(
        u'.' + target.fileName() + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + u".tmp");
    const QByteArray temporary = QFile::encodeName(temporaryPath);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          access == FileAccess::OwnerOnly ? 0600 : 0666);
    if (fd < 0)
        return std::unexpected(FileSystemError::fromErrno(temporaryPath, errno));
    const auto discard = [&](const QString &failedPath, int code) {
        ::unlink(temporary.constData());
        return std::unexpected(FileSystemError::fromErrno(failedPath, code > 0 ? code : EIO));
    };
    struct stat replaced;
    const bool keepsMode = access == FileAccess::KeepOrDefault
                           && ::stat(QFile::encodeName(path).constData(), &replaced) == 0;
    const bool written = (!keepsMode || ::fchmod(fd, replaced.st_mode & 07777) == 0)
                         && writeAll(fd, bytes);
    const int writeError = errno;
    if (::close(fd) != 0 && written)
        return discard(temporaryPath, errno);
    if (!written)
        return discard(temporaryPath, writeError);
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return discard(path, errno);
    return {};
}

std::expected<void, FileSystemError> createDirectories(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (error)
        return std::unexpected(FileSystemError::fromErrorCode(path, error));
    return {};
}

std::expected<void, FileSystemError> removeFileIfPresent(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    if (::lstat(encoded.constData(), &status) != 0)
        return {};
    if (::unlink(encoded.constData()) != 0)
        return std::unexpected(FileSystemError::fromErrno(path, errno));
    return {};
}

} // namespace kestrune::FileStorage
