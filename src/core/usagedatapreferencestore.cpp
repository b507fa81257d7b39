#include "core/usagedatapreferencestore.h"

#include "core/filestorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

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

std::expected<void, FileSystemError> UsageDataPreferenceStore::save(const UsageDataPreference &preference) const
{
    const QFileInfo target(m_filePath);
    if (auto folder = makePrivateFolder(target.absolutePath()); !folder)
        return folder;

    const QByteArray bytes = QJsonDocument(preference.toJson()).toJson(QJsonDocument::Compact);
    return FileStorage::writeAtomically(m_filePath, bytes, FileStorage::FileAccess::OwnerOnly);
}

} // namespace kestrune
