#include "settings/projectconfigstore.h"

#include "settings/buildsettingsfilestore.h"
#include "settings/projectfiles.h"

#include "core/filestorage.h"

#include <QJsonDocument>

namespace kestrune {

using Error = ProjectConfigStoreError;

QString description(const ProjectConfigLoadError &error)
{
    return std::visit([](const auto &e) { return e.description(); }, error);
}

// One scheme of the older "schemes.json"; its per-scheme build pass-through is read (so a
// wrong type still fails) but has no place in SchemeConfig and is dropped.
struct LegacySchemeEntry
{
    std::optional<QString> configuration;
    std::optional<AppLaunchConfig> appLaunch;

    static JsonResult<LegacySchemeEntry> fromJson(const QJsonValue &value, const QString &path = {})
    {
        JsonReader reader = JsonReader::fromValue(value, path);
        LegacySchemeEntry entry;
        entry.configuration = reader.optionalString(QStringLiteral("configuration"));
        entry.appLaunch = reader.optionalObject<AppLaunchConfig>(QStringLiteral("appLaunch"));
        reader.optionalObject<XcodebuildPassthrough>(QStringLiteral("xcodebuild"));
        return reader.finish(entry);
    }
};

// "schemes.json": both keys are required.
struct LegacySchemesFile
{
    qint64 version = 0;
    QMap<QString, LegacySchemeEntry> schemes;

    static JsonResult<LegacySchemesFile> fromJson(const QJsonValue &value, const QString &path = {})
    {
        JsonReader reader = JsonReader::fromValue(value, path);
        LegacySchemesFile file;
        file.version = reader.integer(QStringLiteral("version"));
        const auto schemes = reader.optionalMap<LegacySchemeEntry>(QStringLiteral("schemes"));
        if (!schemes && reader.ok())
            reader.fail(QStringLiteral("schemes"), JsonError::Kind::missingKey,
                        QStringLiteral("No value associated with key"));
        file.schemes = schemes.value_or(QMap<QString, LegacySchemeEntry>());
        return reader.finish(file);
    }
};

// Nothing that a shared file would carry; the version and empty scheme entries do not count.
static bool isEmptyForSharedConfig(const ProjectConfig &config)
{
    return !config.workspace && !config.configuration && (!config.schemes || config.schemes->isEmpty())
        && (!config.appLaunch || config.appLaunch->isEmpty())
        && (!config.xcodebuild || config.xcodebuild->isEmpty());
}

// The primary entries win field by field; launch settings are taken whole, not merged.
static QMap<QString, SchemeConfig> mergeSchemes(const std::optional<QMap<QString, SchemeConfig>> &primary,
                                                const QMap<QString, SchemeConfig> &legacy)
{
    QMap<QString, SchemeConfig> result = primary.value_or(QMap<QString, SchemeConfig>());
    for (auto it = legacy.cbegin(); it != legacy.cend(); ++it) {
        const auto existing = result.find(it.key());
        if (existing == result.end()) {
            result.insert(it.key(), it.value());
            continue;
        }
        if (!existing->configuration)
            existing->configuration = it->configuration;
        if (!existing->appLaunch)
            existing->appLaunch = it->appLaunch;
    }
    return result;
}

template<typename T>
static std::expected<T, Error> readRecord(const QString &path)
{
    const auto bytes = FileStorage::read(path, ProjectFiles::maximumFileSize);
    if (!bytes)
        return std::unexpected(Error{Error::Kind::readFailed, path, bytes.error().description()});
    const JsonResult<T> value = JsonReader::decode<T>(*bytes);
    if (!value)
        return std::unexpected(Error{Error::Kind::decodeFailed, path, value.error().description()});
    return *value;
}

ProjectConfigStore::ProjectConfigStore(QString projectRoot)
    : m_projectRoot(std::move(projectRoot))
{}

QString ProjectConfigStore::sharedConfigPath() const
{
    return ProjectFiles::file(m_projectRoot, QStringLiteral("config.json"));
}

QString ProjectConfigStore::localConfigPath() const
{
    return ProjectFiles::file(m_projectRoot, QStringLiteral("config.local.json"));
}

QString ProjectConfigStore::legacySchemesPath() const
{
    return ProjectFiles::file(m_projectRoot, QStringLiteral("schemes.json"));
}

std::expected<ProjectConfig, ProjectConfigStoreError> ProjectConfigStore::readConfig(const QString &path) const
{
    return readRecord<ProjectConfig>(path);
}

std::expected<ProjectConfig, ProjectConfigLoadError> ProjectConfigStore::load() const
{
    // The local file wins whole: the shared file and the older files are not consulted.
    if (const QString local = localConfigPath(); FileStorage::exists(local)) {
        auto config = readConfig(local);
        if (!config)
            return std::unexpected(config.error());
        return *config;
    }
    ProjectConfig config;
    if (const QString shared = sharedConfigPath(); FileStorage::exists(shared)) {
        auto read = readConfig(shared);
        if (!read)
            return std::unexpected(read.error());
        config = *read;
    }
    return mergedWithLegacyFallbacks(std::move(config));
}

std::expected<QMap<QString, SchemeConfig>, ProjectConfigStoreError> ProjectConfigStore::loadLegacySchemeConfigs() const
{
    const QString path = legacySchemesPath();
    if (!FileStorage::exists(path))
        return QMap<QString, SchemeConfig>();
    const auto file = readRecord<LegacySchemesFile>(path);
    if (!file)
        return std::unexpected(file.error());
    QMap<QString, SchemeConfig> schemes;
    for (auto it = file->schemes.cbegin(); it != file->schemes.cend(); ++it)
        schemes.insert(it.key(), SchemeConfig{it->configuration, it->appLaunch});
    return schemes;
}

std::expected<ProjectConfig, ProjectConfigLoadError> ProjectConfigStore::mergedWithLegacyFallbacks(ProjectConfig config) const
{
    const auto legacySchemes = loadLegacySchemeConfigs();
    if (!legacySchemes)
        return std::unexpected(legacySchemes.error());
    if (!legacySchemes->isEmpty())
        config.schemes = mergeSchemes(config.schemes, *legacySchemes);

    const BuildSettingsFileStore legacy(m_projectRoot);
    const auto appLaunch = legacy.loadAppLaunchConfig();
    if (!appLaunch)
        return std::unexpected(appLaunch.error());
    if (!config.appLaunch && !appLaunch->isEmpty())
        config.appLaunch = *appLaunch;

    const auto xcodebuild = legacy.loadXcodebuildPassthrough();
    if (!xcodebuild)
        return std::unexpected(xcodebuild.error());
    if (!config.xcodebuild && !xcodebuild->isEmpty())
        config.xcodebuild = *xcodebuild;
    return config;
}

std::expected<void, ProjectConfigStoreError> ProjectConfigStore::save(const ProjectConfig &config) const
{
    const QString local = localConfigPath();
    const QString target = FileStorage::exists(local) ? local : sharedConfigPath();
    if (FileStorage::exists(target)) {
        if (const auto current = readConfig(target); !current)
            return std::unexpected(current.error());
    }

    if (isEmptyForSharedConfig(config)) {
        if (const auto removed = FileStorage::removeFileIfPresent(target); !removed)
            return std::unexpected(Error{Error::Kind::removeFailed, target, removed.error().description()});
        return {};
    }

    const QString folder = ProjectFiles::folder(m_projectRoot);
    if (const auto created = FileStorage::createDirectories(folder); !created)
        return std::unexpected(Error{Error::Kind::directoryCreateFailed, folder, created.error().description()});
    const QByteArray bytes = QJsonDocument(config.toJson()).toJson(QJsonDocument::Indented);
    if (const auto written = FileStorage::writeAtomically(target, bytes); !written)
        return std::unexpected(Error{Error::Kind::writeFailed, target, written.error().description()});
    return {};
}

std::expected<void, ProjectConfigStoreError> ProjectConfigStore::removeLegacySchemesFileIfPresent() const
{
    const QString path = legacySchemesPath();
    if (const auto removed = FileStorage::removeFileIfPresent(path); !removed)
        return std::unexpected(Error{Error::Kind::removeFailed, path, removed.error().description()});
    return {};
}

} // namespace kestrune
