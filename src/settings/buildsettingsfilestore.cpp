#include "settings/buildsettingsfilestore.h"

#include "settings/projectfiles.h"

#include "core/filestorage.h"

#include <QJsonDocument>

namespace kestrune {

using Error = BuildSettingsFileStoreError;

BuildSettingsFileStore::BuildSettingsFileStore(QString projectRoot)
    : m_projectRoot(std::move(projectRoot))
{}

QString BuildSettingsFileStore::appLaunchConfigPath() const
{
    return ProjectFiles::file(m_projectRoot, QStringLiteral("app-launch-settings.json"));
}

QString BuildSettingsFileStore::xcodebuildPassthroughPath() const
{
    return ProjectFiles::file(m_projectRoot, QStringLiteral("build-settings.json"));
}

template<typename T>
std::expected<T, Error> BuildSettingsFileStore::load(const QString &path) const
{
    if (!FileStorage::exists(path))
        return T{};
    const auto bytes = FileStorage::read(path, ProjectFiles::maximumFileSize);
    if (!bytes)
        return std::unexpected(Error{Error::Kind::readFailed, path, bytes.error().description()});
    const JsonResult<T> value = JsonReader::decode<T>(*bytes);
    if (!value)
        return std::unexpected(Error{Error::Kind::decodeFailed, path, value.error().description()});
    return *value;
}

std::expected<void, Error> BuildSettingsFileStore::save(const QJsonObject &value, const QString &path) const
{
    const QString folder = ProjectFiles::folder(m_projectRoot);
    if (const auto created = FileStorage::createDirectories(folder); !created)
        return std::unexpected(Error{Error::Kind::directoryCreateFailed, folder, created.error().description()});
    if (const auto written = FileStorage::writeAtomically(path, QJsonDocument(value).toJson()); !written)
        return std::unexpected(Error{Error::Kind::writeFailed, path, written.error().description()});
    return {};
}

std::expected<void, Error> BuildSettingsFileStore::removeIfPresent(const QString &path) const
{
    if (const auto removed = FileStorage::removeFileIfPresent(path); !removed)
        return std::unexpected(Error{Error::Kind::writeFailed, path, removed.error().description()});
    return {};
}

std::expected<AppLaunchConfig, Error> BuildSettingsFileStore::loadAppLaunchConfig() const
{
    return load<AppLaunchConfig>(appLaunchConfigPath());
}

std::expected<void, Error> BuildSettingsFileStore::saveAppLaunchConfig(const AppLaunchConfig &value) const
{
    return save(value.toJson(), appLaunchConfigPath());
}

std::expected<void, Error> BuildSettingsFileStore::removeAppLaunchConfigIfPresent() const
{
    return removeIfPresent(appLaunchConfigPath());
}

std::expected<XcodebuildPassthrough, Error> BuildSettingsFileStore::loadXcodebuildPassthrough() const
{
    return load<XcodebuildPassthrough>(xcodebuildPassthroughPath());
}

std::expected<void, Error> BuildSettingsFileStore::saveXcodebuildPassthrough(const XcodebuildPassthrough &value) const
{
    return save(value.toJson(), xcodebuildPassthroughPath());
}

std::expected<void, Error> BuildSettingsFileStore::removeXcodebuildPassthroughIfPresent() const
{
    return removeIfPresent(xcodebuildPassthroughPath());
}

} // namespace kestrune
