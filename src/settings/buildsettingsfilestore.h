#pragma once

#include "settings/argumentsandenvironment.h"
#include "settings/buildsettingsfilestoreerror.h"

#include <expected>

namespace kestrune {

// Reads and writes the older per-project files "app-launch-settings.json" and
// "build-settings.json" in the project's ".kestrune" folder. A missing file reads as empty.
// The saves always write, an empty value included.
class BuildSettingsFileStore
{
public:
    explicit BuildSettingsFileStore(QString projectRoot);

    QString appLaunchConfigPath() const;
    QString xcodebuildPassthroughPath() const;

    std::expected<AppLaunchConfig, BuildSettingsFileStoreError> loadAppLaunchConfig() const;
    std::expected<void, BuildSettingsFileStoreError> saveAppLaunchConfig(const AppLaunchConfig &value) const;
    std::expected<void, BuildSettingsFileStoreError> removeAppLaunchConfigIfPresent() const;

    std::expected<XcodebuildPassthrough, BuildSettingsFileStoreError> loadXcodebuildPassthrough() const;
    std::expected<void, BuildSettingsFileStoreError> saveXcodebuildPassthrough(const XcodebuildPassthrough &value) const;
    std::expected<void, BuildSettingsFileStoreError> removeXcodebuildPassthroughIfPresent() const;

private:
    template<typename T>
    std::expected<T, BuildSettingsFileStoreError> load(const QString &path) const;
    std::expected<void, BuildSettingsFileStoreError> save(const QJsonObject &value, const QString &path) const;
    std::expected<void, BuildSettingsFileStoreError> removeIfPresent(const QString &path) const;

    QString m_projectRoot;
};

} // namespace kestrune
