#include "settings/buildsettingsviewmodel.h"

namespace kestrune {

using ArgumentEntry = BuildSettingsViewModel::ArgumentEntry;
using EnvironmentEntry = BuildSettingsViewModel::EnvironmentEntry;

static bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

static std::optional<QString> trimmedOrAbsent(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Every repopulation gives every row a new id.
static QList<ArgumentEntry> argumentEntries(const QStringList &values)
{
    QList<ArgumentEntry> entries;
    for (const QString &value : values)
        entries.append({QUuid::createUuid(), value});
    return entries;
}

static QList<EnvironmentEntry> environmentEntries(const QMap<QString, QString> &environment)
{
    QList<EnvironmentEntry> entries;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries.append({QUuid::createUuid(), it.key(), it.value()});
    return entries;
}

// Empty values are left out; nothing is trimmed.
static QStringList argumentsValues(const QList<ArgumentEntry> &entries)
{
    QStringList values;
    for (const ArgumentEntry &entry : entries) {
        if (!entry.value.isEmpty())
            values.append(entry.value);
    }
    return values;
}

// Rows without a name are left out; a later row replaces an earlier one of the same name.
static QMap<QString, QString> environmentDictionary(const QList<EnvironmentEntry> &entries)
{
    QMap<QString, QString> environment;
    for (const EnvironmentEntry &entry : entries) {
        if (!entry.name.isEmpty())
            environment.insert(entry.name, entry.value);
    }
    return environment;
}

static std::optional<AppLaunchConfig> launchConfigFrom(const QList<ArgumentEntry> &arguments,
                                                       const QList<EnvironmentEntry> &environment)
{
    AppLaunchConfig config{argumentsValues(arguments), environmentDictionary(environment)};
    if (config.isEmpty())
        return std::nullopt;
    return config;
}

template<typename Entry>
static bool updateField(QList<Entry> &entries, const QUuid &id, QString Entry::*field, const QString &text)
{
    for (Entry &entry : entries) {
        if (entry.id != id)
            continue;
        if (entry.*field == text)
            return false;
        entry.*field = text;
        return true;
    }
    return false;
}

template<typename Entry>
static void removeEntries(QList<Entry> &entries, const QUuid &id)
{
    entries.removeIf([&id](const Entry &entry) { return entry.id == id; });
}

// Trimmed names in order, without empty ones and repeats.
static QStringList mergedConfigurationOptions(const QStringList &baseOptions)
{
    QStringList options;
    for (const QString &option : baseOptions) {
        const QString trimmed = option.trimmed();
        if (!trimmed.isEmpty() && !options.contains(trimmed))
            options.append(trimmed);
    }
    return options;
}

BuildSettingsViewModel::BuildSettingsViewModel(ProjectConfigStore store, QList<Scheme> schemes, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_schemes(std::move(schemes))
{
    if (!m_schemes.isEmpty())
        setSelectionID(m_schemes.first().id);
    installAutoPersist();
}

std::optional<BuildSettingsViewModel::Scheme> BuildSettingsViewModel::selectedScheme() const
{
    if (isAllSchemesSelected() || m_schemes.isEmpty())
        return std::nullopt;
    if (m_selectionID) {
        for (const Scheme &scheme : m_schemes) {
            if (scheme.id == *m_selectionID)
                return scheme;
        }
    }
    return m_schemes.first();
}

std::optional<SchemeConfig> BuildSettingsViewModel::selectedSchemeConfig() const
{
    if (!m_selectionID || isAllSchemesSelected())
        return std::nullopt;
    return m_projectConfig.schemeConfig(*m_selectionID);
}

bool BuildSettingsViewModel::hasStoredConfigurationForSelection() const
{
    if (isAllSchemesSelected())
        return !isBlank(m_projectConfig.configuration);
    const std::optional<SchemeConfig> entry = selectedSchemeConfig();
    return entry && !isBlank(entry->configuration);
}

QList<BuildSettingsViewModel::Scheme> BuildSettingsViewModel::filteredSchemes() const
{
    const QString needle = m_filter.trimmed().toLower();
    if (needle.isEmpty())
        return m_schemes;
    QList<Scheme> matching;
    for (const Scheme &scheme : m_schemes) {
        if (scheme.name.toLower().contains(needle))
            matching.append(scheme);
    }
    return matching;
}

QStringList BuildSettingsViewModel::globalLaunchArguments() const
{
    return m_projectConfig.appLaunch ? m_projectConfig.appLaunch->args : QStringList();
}

QList<std::pair<QString, QString>> BuildSettingsViewModel::globalLaunchEnvironment() const
{
    QList<std::pair<QString, QString>> pairs;
    if (!m_projectConfig.appLaunch)
        return pairs;
    const QMap<QString, QString> &environment = m_projectConfig.appLaunch->env;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        pairs.append({it.key(), it.value()});
    return pairs;
}

QStringList BuildSettingsViewModel::configurationOptions(const QStringList &workspaceOptions) const
{
    const std::optional<Scheme> scheme = selectedScheme();
    QStringList base = workspaceOptions;
    if (scheme && !scheme->availableConfigurations.isEmpty())
        base = scheme->availableConfigurations;
    else if (scheme && !scheme->actionConfigurations.isEmpty())
        base = scheme->actionConfigurations;
    QStringList options = mergedConfigurationOptions(base);
    const QString current = m_configuration.trimmed();
    if (!current.isEmpty() && !options.contains(current))
        options.prepend(current);
    return options;
}

void BuildSettingsViewModel::setSelectionID(const std::optional<QString> &selectionID)
{
    if (m_selectionID == selectionID)
        return;
    m_selectionID = selectionID;
    emit selectionIDChanged();
    populateBuffersForCurrentSelection();
}

void BuildSettingsViewModel::setFilter(const QString &filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

void BuildSettingsViewModel::setConfiguration(const QString &configuration)
{
    if (m_configuration == configuration)
        return;
    m_configuration = configuration;
    emit configurationChanged();
}

void BuildSettingsViewModel::updateSchemes(const QList<Scheme> &schemes)
{
    const std::optional<Scheme> previous = selectedScheme();
    const std::optional<QString> previousDefault = previous ? previous->defaultConfiguration : std::nullopt;
    m_schemes = schemes;
    emit schemesChanged();
    if (isAllSchemesSelected())
        return;
    if (m_schemes.isEmpty()) {
        setSelectionID(std::nullopt);
        return;
    }
    const bool listed = m_selectionID && std::any_of(m_schemes.cbegin(), m_schemes.cend(), [this](const Scheme &s) {
                            return s.id == *m_selectionID;
                        });
    if (!listed) {
        setSelectionID(m_schemes.first().id);
        return;
    }
    if (hasStoredConfigurationForSelection())
        return;
    if (selectedScheme()->defaultConfiguration != previousDefault)
        populateBuffersForCurrentSelection();
}

void BuildSettingsViewModel::setStores(const ProjectConfigStore &store)
{
    m_store = store;
    reload();
}

void BuildSettingsViewModel::reload()
{
    setLoading(true);
    m_isReloading = true;
    const auto loaded = m_store.load();
    if (loaded) {
        setProjectConfig(*loaded);
        setErrorMessage(std::nullopt);
    } else {
        setErrorMessage(description(loaded.error()));
    }
    populateBuffersForCurrentSelection();
    setLoading(false);
    startReloadGuardClearing();
}

void BuildSettingsViewModel::persist()
{
    applyProjectXcodebuildToConfig();
    applySchemeBuffersToConfig();
    save();
}

void BuildSettingsViewModel::populateBuffersForCurrentSelection()
{
    const bool wasReloading = m_isReloading;
    m_isReloading = true;
    populateProjectBuildBuffers();

    std::optional<AppLaunchConfig> launch;
    if (isAllSchemesSelected()) {
        m_configuration = m_projectConfig.configuration.value_or(QString());
        launch = m_projectConfig.appLaunch;
    } else {
        const std::optional<Scheme> scheme = selectedScheme();
        const std::optional<SchemeConfig> entry = scheme ? m_projectConfig.schemeConfig(scheme->id) : std::nullopt;
        const std::optional<QString> stored = entry && entry->configuration ? entry->configuration
                                                                           : m_projectConfig.configuration;
        if (stored && !stored->isEmpty())
            m_configuration = *stored;
        else if (scheme && scheme->defaultConfiguration && !scheme->defaultConfiguration->isEmpty())
            m_configuration = *scheme->defaultConfiguration;
        else
            m_configuration.clear();
        // Project-wide launch values are shown apart (globalLaunchArguments), never copied here.
        launch = entry ? entry->appLaunch : std::nullopt;
    }
    emit configurationChanged();
    m_launchArguments = argumentEntries(launch ? launch->args : QStringList());
    emit launchArgumentsChanged();
    m_launchEnvironment = environmentEntries(launch ? launch->env : QMap<QString, QString>());
    emit launchEnvironmentChanged();

    if (!wasReloading)
        startReloadGuardClearing();
}

void BuildSettingsViewModel::populateProjectBuildBuffers()
{
    const std::optional<XcodebuildPassthrough> &passthrough = m_projectConfig.xcodebuild;
    m_projectBuildArguments = argumentEntries(passthrough ? passthrough->args : QStringList());
    emit projectBuildArgumentsChanged();
    m_projectBuildEnvironment = environmentEntries(passthrough ? passthrough->env : QMap<QString, QString>());
    emit projectBuildEnvironmentChanged();
}

SchemeConfig BuildSettingsViewModel::currentBuffersAsSchemeConfig() const
{
    return {trimmedOrAbsent(m_configuration), launchConfigFrom(m_launchArguments, m_launchEnvironment)};
}

void BuildSettingsViewModel::applySchemeBuffersToConfig()
{
    if (!m_selectionID || m_selectionID->isEmpty())
        return;
    ProjectConfig config = m_projectConfig;
    if (isAllSchemesSelected()) {
        config.configuration = trimmedOrAbsent(m_configuration);
        config.appLaunch = launchConfigFrom(m_launchArguments, m_launchEnvironment);
    } else {
        // Written under the selection, even when it names a scheme no longer listed.
        QMap<QString, SchemeConfig> schemes = config.schemes.value_or(QMap<QString, SchemeConfig>());
        const SchemeConfig entry = currentBuffersAsSchemeConfig();
        if (entry.isEmpty())
            schemes.remove(*m_selectionID);
        else
            schemes.insert(*m_selectionID, entry);
        config.schemes = schemes.isEmpty() ? std::nullopt : std::optional(schemes);
    }
    setProjectConfig(config);
}

void BuildSettingsViewModel::applyProjectXcodebuildToConfig()
{
    ProjectConfig config = m_projectConfig;
    XcodebuildPassthrough passthrough{argumentsValues(m_projectBuildArguments),
                                      environmentDictionary(m_projectBuildEnvironment)};
    config.xcodebuild = passthrough.isEmpty() ? std::nullopt : std::optional(passthrough);
    setProjectConfig(config);
}

void BuildSettingsViewModel::save()
{
    const auto saved = m_store.save(m_projectConfig);
    setErrorMessage(saved ? std::nullopt : std::optional(saved.error().description()));
}

void BuildSettingsViewModel::installAutoPersist()
{
    for (QTimer *timer : {&m_schemeSaveTimer, &m_projectBuildSaveTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(autoSaveDelayMs);
    }
    const auto restartSchemeTimer = [this] { m_schemeSaveTimer.start(); };
    connect(this, &BuildSettingsViewModel::launchArgumentsChanged, this, restartSchemeTimer);
    connect(this, &BuildSettingsViewModel::launchEnvironmentChanged, this, restartSchemeTimer);
    connect(this, &BuildSettingsViewModel::configurationChanged, this, restartSchemeTimer);
    const auto restartProjectBuildTimer = [this] { m_projectBuildSaveTimer.start(); };
    connect(this, &BuildSettingsViewModel::projectBuildArgumentsChanged, this, restartProjectBuildTimer);
    connect(this, &BuildSettingsViewModel::projectBuildEnvironmentChanged, this, restartProjectBuildTimer);

    // The guard is tested when the delay ends, not when the change happened.
    connect(&m_schemeSaveTimer, &QTimer::timeout, this, [this] {
        if (m_isReloading)
            return;
        applySchemeBuffersToConfig();
        save();
    });
    connect(&m_projectBuildSaveTimer, &QTimer::timeout, this, [this] {
        if (m_isReloading)
            return;
        applyProjectXcodebuildToConfig();
        save();
    });
}

// Each clearing runs its full 200 ms, whatever started meanwhile.
void BuildSettingsViewModel::startReloadGuardClearing()
{
    QTimer::singleShot(reloadGuardMs, Qt::PreciseTimer, this, [this] { m_isReloading = false; });
}

void BuildSettingsViewModel::setProjectConfig(const ProjectConfig &config)
{
    if (m_projectConfig == config)
        return;
    m_projectConfig = config;
    emit projectConfigChanged();
}

void BuildSettingsViewModel::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void BuildSettingsViewModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void BuildSettingsViewModel::appendLaunchArgument()
{
    m_launchArguments.append({QUuid::createUuid(), {}});
    emit launchArgumentsChanged();
}

void BuildSettingsViewModel::removeLaunchArgument(const QUuid &id)
{
    removeEntries(m_launchArguments, id);
    emit launchArgumentsChanged();
}

void BuildSettingsViewModel::updateLaunchArgument(const QUuid &id, const QString &value)
{
    if (updateField(m_launchArguments, id, &ArgumentEntry::value, value))
        emit launchArgumentsChanged();
}

void BuildSettingsViewModel::appendLaunchEnvironmentEntry()
{
    m_launchEnvironment.append({QUuid::createUuid(), {}, {}});
    emit launchEnvironmentChanged();
}

void BuildSettingsViewModel::removeLaunchEnvironmentEntry(const QUuid &id)
{
    removeEntries(m_launchEnvironment, id);
    emit launchEnvironmentChanged();
}

void BuildSettingsViewModel::updateLaunchEnvironmentName(const QUuid &id, const QString &name)
{
    if (updateField(m_launchEnvironment, id, &EnvironmentEntry::name, name))
        emit launchEnvironmentChanged();
}

void BuildSettingsViewModel::updateLaunchEnvironmentValue(const QUuid &id, const QString &value)
{
    if (updateField(m_launchEnvironment, id, &EnvironmentEntry::value, value))
        emit launchEnvironmentChanged();
}

void BuildSettingsViewModel::appendProjectBuildArgument()
{
    m_projectBuildArguments.append({QUuid::createUuid(), {}});
    emit projectBuildArgumentsChanged();
}

void BuildSettingsViewModel::removeProjectBuildArgument(const QUuid &id)
{
    removeEntries(m_projectBuildArguments, id);
    emit projectBuildArgumentsChanged();
}

void BuildSettingsViewModel::updateProjectBuildArgument(const QUuid &id, const QString &value)
{
    if (updateField(m_projectBuildArguments, id, &ArgumentEntry::value, value))
        emit projectBuildArgumentsChanged();
}

void BuildSettingsViewModel::appendProjectBuildEnvironmentEntry()
{
    m_projectBuildEnvironment.append({QUuid::createUuid(), {}, {}});
    emit projectBuildEnvironmentChanged();
}

void BuildSettingsViewModel::removeProjectBuildEnvironmentEntry(const QUuid &id)
{
    removeEntries(m_projectBuildEnvironment, id);
    emit projectBuildEnvironmentChanged();
}

void BuildSettingsViewModel::updateProjectBuildEnvironmentName(const QUuid &id, const QString &name)
{
    if (updateField(m_projectBuildEnvironment, id, &EnvironmentEntry::name, name))
        emit projectBuildEnvironmentChanged();
}

void BuildSettingsViewModel::updateProjectBuildEnvironmentValue(const QUuid &id, const QString &value)
{
    if (updateField(m_projectBuildEnvironment, id, &EnvironmentEntry::value, value))
        emit projectBuildEnvironmentChanged();
}

static size_t hashOptional(const std::optional<QString> &text, size_t seed)
{
    return qHashMulti(seed, text.has_value(), text.value_or(QString()));
}

size_t qHash(const BuildSettingsViewModel::Scheme &scheme, size_t seed)
{
    seed = qHashMulti(seed, scheme.id, scheme.name, scheme.usesProjectIcon, scheme.actionConfigurations,
                      scheme.availableConfigurations);
    seed = hashOptional(scheme.iconSystemName, seed);
    seed = hashOptional(scheme.category, seed);
    return hashOptional(scheme.defaultConfiguration, seed);
}

} // namespace kestrune
