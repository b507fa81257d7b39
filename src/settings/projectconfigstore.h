#pragma once

#include "settings/buildsettingsfilestoreerror.h"
#include "settings/projectconfig.h"
#include "settings/projectconfigstoreerror.h"

#include <expected>
#include <variant>

namespace kestrune {

// A failed load: the configuration files' own errors, or those of the older launch and build
// settings files it falls back to.
using ProjectConfigLoadError = std::variant<ProjectConfigStoreError, BuildSettingsFileStoreError>;
QString description(const ProjectConfigLoadError &error);

// Loads and saves a project's configuration in its ".kestrune" folder: "config.local.json" when
// it exists, else the shared "config.json", with the older "schemes.json",
// "app-launch-settings.json" and "build-settings.json" read as fallbacks. Holds no state besides
// the project root and caches nothing; used from one thread at a time.
class ProjectConfigStore
{
public:
    explicit ProjectConfigStore(QString projectRoot);

    const QString &projectRoot() const { return m_projectRoot; }
    QString sharedConfigPath() const;
    QString localConfigPath() const;
    QString legacySchemesPath() const;

    // A local file that cannot be read or decoded fails the load (it is not skipped), since
    // saving goes to it.
    std::expected<ProjectConfig, ProjectConfigLoadError> load() const;
    // Writes the local file when it exists, else the shared one (pretty-printed, atomically); a
    // configuration with nothing in it removes that file instead. A target that exists but cannot
    // be read or decoded is left alone and the save fails, so a damaged file is never replaced.
    std::expected<void, ProjectConfigStoreError> save(const ProjectConfig &config) const;
    std::expected<void, ProjectConfigStoreError> removeLegacySchemesFileIfPresent() const;

private:
    std::expected<ProjectConfig, ProjectConfigStoreError> readConfig(const QString &path) const;
    std::expected<ProjectConfig, ProjectConfigLoadError> mergedWithLegacyFallbacks(ProjectConfig config) const;
    std::expected<QMap<QString, SchemeConfig>, ProjectConfigStoreError> loadLegacySchemeConfigs() const;

    QString m_projectRoot;
};

} // namespace kestrune
