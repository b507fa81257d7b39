#include "core/usagedatapreferencestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

UsageDataPreferenceStore::UsageDataPreferenceStore(const QString &dataRoot)
    : m_filePath(QDir(dataRoot).filePath(UsageDataPreference::relativePath()))
{}

UsageDataPreference UsageDataPreferenceStore::load() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return UsageDataPreference::defaultValue();
    return JsonReader::decode<UsageDataPreference>(file.readAll()).value_or(UsageDataPreference::defaultValue());
}

// Creates `folder` and its missing parents with mode 0700, then sets 0700 on `folder` itself.
static std::expected<void, FileSystemError> makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    for (qsizetype slash = path.indexOf('/', 1); ; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(FileSystemError::fromErrno(QFile::decodeName(part), errno));
        if (slash < 0)
            break;
    }
    struct stat status;
    if (::stat(path.constData(), &status) != 0)
        return std::unexpected(FileSystemError::fromErrno(folder, errno));
    if (!S_ISDIR(status.st_mode))
        return std::unexpected(FileSystemError::fromErrno(folder, ENOTDIR));
    if (::chmod(path.constData(), 0700) != 0)
        return std::unexpected(FileSystemError::fromErrno(folder, errno));
    return {};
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

std::expected<void, FileSystemError> UsageDataPreferenceStore::save(const UsageDataPreference &preference) const
{
    const QFileInfo target(m_filePath);
    if (auto folder = makePrivateFolder(target.absolutePath()); !folder)
        return folder;

    const QByteArray bytes = QJsonDocument(preference.toJson()).toJson(QJsonDocument::Compact);
    const QString temporaryPath = target.absoluteDir().filePath(
        u'.' + target.fileName() + u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + u".tmp");
    const QByteArray temporary = QFile::encodeName(temporaryPath);

    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(FileSystemError::fromErrno(temporaryPath, errno));
    const bool written = writeAll(fd, bytes);
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        return std::unexpected(FileSystemError::fromErrno(temporaryPath, writeError ? writeError : EIO));
    }
    if (::rename(temporary.constData(), QFile::encodeName(m_filePath).constData()) != 0) {
        const int renameError = errno > 0 ? errno : EIO;
        ::unlink(temporary.constData());
        return std::unexpected(FileSystemError::fromErrno(m_filePath, renameError));
    }
    return {};
}

} // namespace kestrune
