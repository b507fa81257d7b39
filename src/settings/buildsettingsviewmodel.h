#pragma once

#include "settings/projectconfig.h"
#include "settings/projectconfigstore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <optional>

namespace kestrune {

// The editing model of a project's build settings page: one scheme's configuration and launch
// settings, the project-wide ones (the "all schemes" selection), and the build pass-through.
// The stored values are copied into editable buffers; 150 ms after the last change to a buffer
// they are written back into the configuration and saved. Buffer changes made by a repopulation
// fall inside a 200 ms guard and are not written back. Lives on the GUI thread.
class BuildSettingsViewModel : public QObject
{
    Q_OBJECT

public:
    // One scheme as the window lists it; `id` is the scheme's name and the key of its entry.
    struct Scheme
    {
        QString id;
        QString name;
        std::optional<QString> iconSystemName;
        bool usesProjectIcon = false;
        std::optional<QString> category;
        std::optional<QString> defaultConfiguration;
        QStringList actionConfigurations;
        QStringList availableConfigurations;

        bool operator==(const Scheme &) const = default;
    };

    // Rows of the argument and environment tables; ids are new for every row ever made.
    struct ArgumentEntry
    {
        QUuid id;
        QString value;
        bool operator==(const ArgumentEntry &) const = default;
    };
    struct EnvironmentEntry
    {
        QUuid id;
        QString name;
        QString value;
        bool operator==(const EnvironmentEntry &) const = default;
    };

    // The pseudo selection of the project-wide scope; never a key of the scheme map.
    static QString allSchemesSelectionID() { return QStringLiteral("__kestrune.allSchemes"); }

    BuildSettingsViewModel(ProjectConfigStore store, QList<Scheme> schemes, QObject *parent = nullptr);

    const QList<Scheme> &schemes() const { return m_schemes; }
    const std::optional<QString> &selectionID() const { return m_selectionID; }
    const QString &filter() const { return m_filter; }
    const QString &configuration() const { return m_configuration; }
    const QList<ArgumentEntry> &launchArguments() const { return m_launchArguments; }
    const QList<EnvironmentEntry> &launchEnvironment() const { return m_launchEnvironment; }
    const QList<ArgumentEntry> &projectBuildArguments() const { return m_projectBuildArguments; }
    const QList<EnvironmentEntry> &projectBuildEnvironment() const { return m_projectBuildEnvironment; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isLoading() const { return m_isLoading; }
    const ProjectConfig &projectConfig() const { return m_projectConfig; }
    const ProjectConfigStore &store() const { return m_store; }

    bool isAllSchemesSelected() const { return m_selectionID == allSchemesSelectionID(); }
    std::optional<Scheme> selectedScheme() const;
    // Schemes whose name contains the trimmed filter, in any letter case.
    QList<Scheme> filteredSchemes() const;
    QStringList globalLaunchArguments() const;
    QList<std::pair<QString, QString>> globalLaunchEnvironment() const;
    // The configuration names to offer: the selected scheme's, else the workspace's, trimmed and
    // without duplicates, with the current configuration first when it is not among them.
    QStringList configurationOptions(const QStringList &workspaceOptions) const;

    void setSelectionID(const std::optional<QString> &selectionID);
    void setFilter(const QString &filter);
    void setConfiguration(const QString &configuration);
    void updateSchemes(const QList<Scheme> &schemes);

    void setStores(const ProjectConfigStore &store);
    void reload();
    // Writes both scopes back and saves at once, without the guard.
    void persist();

    void appendLaunchArgument();
    void removeLaunchArgument(const QUuid &id);
    void updateLaunchArgument(const QUuid &id, const QString &value);
    void appendLaunchEnvironmentEntry();
    void removeLaunchEnvironmentEntry(const QUuid &id);
    void updateLaunchEnvironmentName(const QUuid &id, const QString &name);
    void updateLaunchEnvironmentValue(const QUuid &id, const QString &value);
    void appendProjectBuildArgument();
    void removeProjectBuildArgument(const QUuid &id);
    void updateProjectBuildArgument(const QUuid &id, const QString &value);
    void appendProjectBuildEnvironmentEntry();
    void removeProjectBuildEnvironmentEntry(const QUuid &id);
    void updateProjectBuildEnvironmentName(const QUuid &id, const QString &name);
    void updateProjectBuildEnvironmentValue(const QUuid &id, const QString &value);

    static constexpr int autoSaveDelayMs = 150;
    static constexpr int reloadGuardMs = 200;

signals:
    void schemesChanged();
    void selectionIDChanged();
    void filterChanged();
    void configurationChanged();
    void launchArgumentsChanged();
    void launchEnvironmentChanged();
    void projectBuildArgumentsChanged();
    void projectBuildEnvironmentChanged();
    void errorMessageChanged();
    void isLoadingChanged();
    void projectConfigChanged();

private:
    std::optional<SchemeConfig> selectedSchemeConfig() const;
    bool hasStoredConfigurationForSelection() const;
    void populateBuffersForCurrentSelection();
    void populateProjectBuildBuffers();
    void applySchemeBuffersToConfig();
    void applyProjectXcodebuildToConfig();
    SchemeConfig currentBuffersAsSchemeConfig() const;
    void save();
    void installAutoPersist();
    void startReloadGuardClearing();

    void setProjectConfig(const ProjectConfig &config);
    void setErrorMessage(const std::optional<QString> &message);
    void setLoading(bool loading);

    ProjectConfigStore m_store;
    QList<Scheme> m_schemes;
    std::optional<QString> m_selectionID;
    QString m_filter;
    QString m_configuration;
    QList<ArgumentEntry> m_launchArguments;
    QList<EnvironmentEntry> m_launchEnvironment;
    QList<ArgumentEntry> m_projectBuildArguments;
    QList<EnvironmentEntry> m_projectBuildEnvironment;
    std::optional<QString> m_errorMessage;
    bool m_isLoading = false;
    ProjectConfig m_projectConfig;
    // While set, the auto-save timers drop what they deliver.
    bool m_isReloading = false;
    QTimer m_schemeSaveTimer;
    QTimer m_projectBuildSaveTimer;
};

size_t qHash(const BuildSettingsViewModel::Scheme &scheme, size_t seed = 0);

} // namespace kestrune
