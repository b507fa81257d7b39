#include "core/filestorage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

std::expected<void, FileSystemError> writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(FileSystemError{path, 0, file.errorString()});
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
