#include "git/gitdiscardfilesystem.h"

#include <filesystem>

namespace kestrune {

std::expected<void, QString> LiveGitDiscardFileSystem::removeItem(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(path.toStdString(), error);
    if (error)
        return std::unexpected(QString::fromStdString(error.message()));
    return {};
}

bool LiveGitDiscardFileSystem::fileExists(const QString &path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path.toStdString(), error).type()
        != std::filesystem::file_type::not_found;
}

} // namespace kestrune
