// The keyed maps of KestruneSettingsStore: per worktree, per repository, per agent and global.

#include "settings/kestrunesettingsstore.h"

#include "settings/defaultssuite.h"

#include <QJsonDocument>

namespace kestrune {

static QVariantMap toVariantMap(const QMap<QString, QString> &map)
{
    QVariantMap stored;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        stored.insert(it.key(), it.value());
    return stored;
}

static bool isPresent(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

template<typename Record>
static std::optional<Record> decodedRecord(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    const JsonResult<QJsonObject> object = JsonReader::parseObject(*data);
    if (!object)
        return std::nullopt;
    JsonResult<Record> record = Record::fromJson(*object);
    if (!record)
        return std::nullopt;
    return std::move(*record);
}

static QByteArray encoded(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Shared helpers

void KestruneSettingsStore::storeMap(const QString &key, const QMap<QString, QString> &map)
{
    if (map.isEmpty())
        m_defaults->remove(key);
    else
        m_defaults->setValue(key, toVariantMap(map));
}

void KestruneSettingsStore::storeSet(const QString &key, const QSet<QString> &set)
{
    if (set.isEmpty())
        m_defaults->remove(key);
    else
        writeSortedTexts(key, set);
}

QMap<QString, QString> KestruneSettingsStore::textMap(const QString &key) const
{
    return m_defaults->stringDictionary(key).value_or(QMap<QString, QString>());
}

QSet<QString> KestruneSettingsStore::textSet(const QString &key) const
{
    const QStringList texts = m_defaults->stringList(key).value_or(QStringList());
    return QSet<QString>(texts.cbegin(), texts.cend());
}

void KestruneSettingsStore::updateTextMap(
    const QString &key, const std::function<void(QMap<QString, QString> &)> &change)
{
    {
        QMutexLocker locker(&m_mutex);
        const QMap<QString, QString> stored = textMap(key);
        QMap<QString, QString> changed = stored;
        change(changed);
        if (changed == stored)
            return;
    }
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> map = textMap(key);
    change(map);
    storeMap(key, map);
}

void KestruneSettingsStore::updateTextSet(const QString &key,
                                          const std::function<void(QSet<QString> &)> &change)
{
    {
        QMutexLocker locker(&m_mutex);
        const QSet<QString> stored = textSet(key);
        QSet<QString> changed = stored;
        change(changed);
        if (changed == stored)
            return;
    }
    notify();
    QMutexLocker locker(&m_mutex);
    QSet<QString> set = textSet(key);
    change(set);
    storeSet(key, set);
}

// Plain per-worktree maps

std::optional<QString> KestruneSettingsStore::textMapEntry(const QString &mapKey,
                                                           const QString &entryKey) const
{
    const QMap<QString, QString> map = textMap(mapKey);
    const auto entry = map.constFind(entryKey);
    if (entry == map.cend())
        return std::nullopt;
    return *entry;
}

void KestruneSettingsStore::setPlainWorktreeValue(const QString &mapKey,
                                                  const std::optional<QString> &value,
                                                  const QString &worktreeID)
{
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> map = textMap(mapKey);
    if (isPresent(value))
        map.insert(worktreeID, *value);
    else
        map.remove(worktreeID);
    m_defaults->setValue(mapKey, toVariantMap(map));
}

std::optional<QString> KestruneSettingsStore::chatAgentIdentifier(const QString &worktreeID) const
{
    return textMapEntry(key(u"worktreeChatAgents"), worktreeID);
}

void KestruneSettingsStore::setChatAgentIdentifier(const std::optional<QString> &identifier,
                                                   const QString &worktreeID)
{
    setPlainWorktreeValue(key(u"worktreeChatAgents"), identifier, worktreeID);
}

std::optional<QString> KestruneSettingsStore::model(const QString &worktreeID) const
{
    return textMapEntry(key(u"worktreeModels"), worktreeID);
}

void KestruneSettingsStore::setModel(const std::optional<QString> &model,
                                     const QString &worktreeID)
{
    setPlainWorktreeValue(key(u"worktreeModels"), model, worktreeID);
}

std::optional<QString> KestruneSettingsStore::effortLevel(const QString &worktreeID) const
{
    return textMapEntry(key(u"worktreeEffortLevels"), worktreeID);
}

void KestruneSettingsStore::setEffortLevel(const std::optional<QString> &level,
                                           const QString &worktreeID)
{
    setPlainWorktreeValue(key(u"worktreeEffortLevels"), level, worktreeID);
}

std::optional<QString> KestruneSettingsStore::permissionMode(const QString &worktreeID) const
{
    return textMapEntry(key(u"worktreePermissionModes"), worktreeID);
}

void KestruneSettingsStore::setPermissionMode(const std::optional<QString> &mode,
                                              const QString &worktreeID)
{
    setPlainWorktreeValue(key(u"worktreePermissionModes"), mode, worktreeID);
}

std::optional<QString> KestruneSettingsStore::primaryTerminalAgentIdentifier(
    const QString &worktreeID) const
{
    return textMapEntry(key(u"primaryTerminalAgents"), worktreeID);
}

void KestruneSettingsStore::setPrimaryTerminalAgentIdentifier(
    const std::optional<QString> &identifier, const QString &worktreeID)
{
    setPlainWorktreeValue(key(u"primaryTerminalAgents"), identifier, worktreeID);
}

std::optional<QString> KestruneSettingsStore::displayName(const QString &worktreeID) const
{
    return textMapEntry(key(u"worktreeDisplayNames"), worktreeID);
}

void KestruneSettingsStore::setDisplayName(const std::optional<QString> &name,
                                           const QString &worktreeID)
{
    setPlainWorktreeValue(key(u"worktreeDisplayNames"), name, worktreeID);
}

QMap<QString, QString> &KestruneSettingsStore::projectNamesLocked() const
{
    if (!m_cachedProjectNames)
        m_cachedProjectNames = textMap(key(u"projectNames"));
    return *m_cachedProjectNames;
}

std::optional<QString> KestruneSettingsStore::projectName(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    const QMap<QString, QString> &names = projectNamesLocked();
    const auto entry = names.constFind(key);
    if (entry == names.cend())
        return std::nullopt;
    return *entry;
}

void KestruneSettingsStore::setProjectName(const std::optional<QString> &name, const QString &key)
{
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> &names = projectNamesLocked();
    if (isPresent(name))
        names.insert(key, *name);
    else
        names.remove(key);
    m_defaults->setValue(KestruneSettingsStore::key(u"projectNames"), toVariantMap(names));
}

// Active session kinds and plan paths

QMap<QString, QString> &KestruneSettingsStore::activeSessionKindsLocked() const
{
    if (!m_cachedActiveSessionKinds)
        m_cachedActiveSessionKinds = textMap(key(u"activeSessionKinds"));
    return *m_cachedActiveSessionKinds;
}

std::optional<QString> KestruneSettingsStore::activeSessionKind(const QString &worktreeID) const
{
    QMutexLocker locker(&m_mutex);
    const QMap<QString, QString> &kinds = activeSessionKindsLocked();
    const auto entry = kinds.constFind(worktreeID);
    if (entry == kinds.cend())
        return std::nullopt;
    return *entry;
}

void KestruneSettingsStore::setActiveSessionKind(const std::optional<QString> &kind,
                                                 const QString &worktreeID)
{
    const bool present = isPresent(kind);
    {
        QMutexLocker locker(&m_mutex);
        const QMap<QString, QString> &kinds = activeSessionKindsLocked();
        const auto entry = kinds.constFind(worktreeID);
        if (entry == kinds.cend() ? !present : present && *entry == *kind)
            return;
    }
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> &kinds = activeSessionKindsLocked();
    if (present)
        kinds.insert(worktreeID, *kind);
    else
        kinds.remove(worktreeID);
    storeMap(key(u"activeSessionKinds"), kinds);
}

std::optional<QString> KestruneSettingsStore::activePlanPath(const QString &worktreeID) const
{
    return textMapEntry(key(u"activePlanPaths"), worktreeID);
}

void KestruneSettingsStore::setActivePlanPath(const std::optional<QString> &path,
                                              const QString &worktreeID)
{
    updateTextMap(key(u"activePlanPaths"), [&](QMap<QString, QString> &paths) {
        if (isPresent(path))
            paths.insert(worktreeID, *path);
        else
            paths.remove(worktreeID);
    });
}

// Session simulators per worktree

QMap<QString, SessionSimulatorRecord> &KestruneSettingsStore::sessionSimulatorsLocked() const
{
    if (m_cachedSessionSimulatorsByWorktree)
        return *m_cachedSessionSimulatorsByWorktree;
    QMap<QString, SessionSimulatorRecord> records;
    const QByteArray data = m_defaults->data(key(u"sessionSimulators")).value_or(QByteArray());
    if (const JsonResult<QJsonObject> object = JsonReader::parseObject(data)) {
        for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
            JsonResult<SessionSimulatorRecord> record = SessionSimulatorRecord::fromJson(*it);
            if (!record) {
                records.clear(); // the map decodes whole or not at all
                break;
            }
            records.insert(it.key(), *record);
        }
    }
    m_cachedSessionSimulatorsByWorktree = records;
    return *m_cachedSessionSimulatorsByWorktree;
}

std::optional<SessionSimulatorRecord> KestruneSettingsStore::sessionSimulator(
    const QString &worktreeID) const
{
    QMutexLocker locker(&m_mutex);
    const QMap<QString, SessionSimulatorRecord> &records = sessionSimulatorsLocked();
    const auto entry = records.constFind(worktreeID);
    if (entry == records.cend())
        return std::nullopt;
    return *entry;
}

void KestruneSettingsStore::setSessionSimulator(const std::optional<SessionSimulatorRecord> &record,
                                                const QString &worktreeID)
{
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, SessionSimulatorRecord> &records = sessionSimulatorsLocked();
    if (record)
        records.insert(worktreeID, *record);
    else
        records.remove(worktreeID);
    if (records.isEmpty()) {
        m_defaults->remove(key(u"sessionSimulators"));
        return;
    }
    QJsonObject object;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        object.insert(it.key(), it->toJson());
    m_defaults->setValue(key(u"sessionSimulators"), encoded(object));
}

// Last selections per repository, kept as JSON data

std::optional<QByteArray> KestruneSettingsStore::dataEntry(const QString &mapKey,
                                                           const QString &repositoryID) const
{
    if (repositoryID.isEmpty())
        return std::nullopt;
    const QVariant entry =
        m_defaults->dictionary(mapKey).value_or(QVariantMap()).value(repositoryID);
    if (entry.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return entry.toByteArray();
}

void KestruneSettingsStore::setDataEntry(const QString &mapKey,
                                         const std::optional<QByteArray> &data,
                                         const QString &repositoryID)
{
    notify();
    QMutexLocker locker(&m_mutex);
    QVariantMap map = m_defaults->dictionary(mapKey).value_or(QVariantMap());
    map.removeIf([](const auto &entry) { return entry.value().typeId() != QMetaType::QByteArray; });
    if (data)
        map.insert(repositoryID, *data);
    else
        map.remove(repositoryID);
    if (map.isEmpty())
        m_defaults->remove(mapKey);
    else
        m_defaults->setValue(mapKey, map);
}

std::optional<LastProjectSelection> KestruneSettingsStore::lastProjectSelection(
    const QString &repositoryID) const
{
    return decodedRecord<LastProjectSelection>(
        dataEntry(key(u"lastProjectSelectionByRepository"), repositoryID));
}

void KestruneSettingsStore::setLastProjectSelection(
    const std::optional<LastProjectSelection> &selection, const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    setDataEntry(key(u"lastProjectSelectionByRepository"),
                 selection ? std::optional(encoded(selection->toJson())) : std::nullopt,
                 repositoryID);
}

std::optional<LastSessionSimulatorSelection> KestruneSettingsStore::lastSessionSimulatorSelection(
    const QString &repositoryID) const
{
    return decodedRecord<LastSessionSimulatorSelection>(
        dataEntry(key(u"lastSessionSimulatorSelectionByRepository"), repositoryID));
}

void KestruneSettingsStore::setLastSessionSimulatorSelection(
    const std::optional<LastSessionSimulatorSelection> &selection, const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    setDataEntry(key(u"lastSessionSimulatorSelectionByRepository"),
                 selection ? std::optional(encoded(selection->toJson())) : std::nullopt,
                 repositoryID);
}

// Last selected worktree per repository

std::optional<QString> KestruneSettingsStore::lastSelectedWorktreeID(
    const QString &repositoryID) const
{
    if (repositoryID.isEmpty())
        return std::nullopt;
    return textMapEntry(key(u"lastSelectedWorktreeIDs"), repositoryID);
}

void KestruneSettingsStore::setLastSelectedWorktreeID(const std::optional<QString> &worktreeID,
                                                      const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    updateTextMap(key(u"lastSelectedWorktreeIDs"), [&](QMap<QString, QString> &selected) {
        if (isPresent(worktreeID))
            selected.insert(repositoryID, *worktreeID);
        else
            selected.remove(repositoryID);
    });
}

// Worktree order, base directories and friendly names per repository

QMap<QString, QStringList> KestruneSettingsStore::worktreeOrders() const
{
    QMap<QString, QStringList> orders;
    const QVariantMap stored =
        m_defaults->dictionary(key(u"worktreeOrders")).value_or(QVariantMap());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it->typeId() != QMetaType::QVariantList)
            return {};
        QStringList order;
        for (const QVariant &element : it->toList()) {
            if (element.typeId() != QMetaType::QString)
                return {};
            order.append(element.toString());
        }
        orders.insert(it.key(), order);
    }
    return orders;
}

QStringList KestruneSettingsStore::worktreeOrder(const QString &repositoryID) const
{
    if (repositoryID.isEmpty())
        return {};
    return worktreeOrders().value(repositoryID);
}

void KestruneSettingsStore::setWorktreeOrder(const QStringList &order, const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QStringList> orders = worktreeOrders();
    if (order.isEmpty())
        orders.remove(repositoryID);
    else
        orders.insert(repositoryID, order);
    if (orders.isEmpty()) {
        m_defaults->remove(key(u"worktreeOrders"));
        return;
    }
    QVariantMap stored;
    for (auto it = orders.cbegin(); it != orders.cend(); ++it)
        stored.insert(it.key(), *it);
    m_defaults->setValue(key(u"worktreeOrders"), stored);
}

std::optional<QString> KestruneSettingsStore::worktreesBaseDirectoryPath(
    const QString &repositoryID) const
{
    if (repositoryID.isEmpty())
        return std::nullopt;
    const std::optional<QString> path =
        textMapEntry(key(u"worktreesBaseDirectories"), repositoryID);
    return isPresent(path) ? path : std::nullopt;
}

void KestruneSettingsStore::setWorktreesBaseDirectoryPath(const std::optional<QString> &path,
                                                          const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> directories = textMap(key(u"worktreesBaseDirectories"));
    if (isPresent(path))
        directories.insert(repositoryID, *path);
    else
        directories.remove(repositoryID);
    storeMap(key(u"worktreesBaseDirectories"), directories);
}

QMap<QString, QMap<QString, QString>> KestruneSettingsStore::agentBranchFriendlyNameMaps() const
{
    QMap<QString, QMap<QString, QString>> maps;
    const QVariantMap stored =
        m_defaults->dictionary(key(u"agentBranchFriendlyNames")).value_or(QVariantMap());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it->typeId() != QMetaType::QVariantMap)
            return {};
        QMap<QString, QString> names;
        const QVariantMap inner = it->toMap();
        for (auto name = inner.cbegin(); name != inner.cend(); ++name) {
            if (name->typeId() != QMetaType::QString)
                return {};
            names.insert(name.key(), name->toString());
        }
        maps.insert(it.key(), names);
    }
    return maps;
}

std::optional<QString> KestruneSettingsStore::agentBranchFriendlyName(
    const QString &branch, const QString &repositoryID) const
{
    const QMap<QString, QString> names = agentBranchFriendlyNames(repositoryID);
    const auto entry = names.constFind(branch);
    if (entry == names.cend())
        return std::nullopt;
    return *entry;
}

QMap<QString, QString> KestruneSettingsStore::agentBranchFriendlyNames(
    const QString &repositoryID) const
{
    return agentBranchFriendlyNameMaps().value(repositoryID);
}

void KestruneSettingsStore::setAgentBranchFriendlyName(const std::optional<QString> &name,
                                                       const QString &branch,
                                                       const QString &repositoryID)
{
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QMap<QString, QString>> maps = agentBranchFriendlyNameMaps();
    QMap<QString, QString> names = maps.value(repositoryID);
    if (isPresent(name))
        names.insert(branch, *name);
    else
        names.remove(branch);
    if (names.isEmpty())
        maps.remove(repositoryID);
    else
        maps.insert(repositoryID, names);
    QVariantMap stored; // written even when empty
    for (auto it = maps.cbegin(); it != maps.cend(); ++it)
        stored.insert(it.key(), toVariantMap(*it));
    m_defaults->setValue(key(u"agentBranchFriendlyNames"), stored);
}

// Selected release app per repository path

std::optional<QString> KestruneSettingsStore::selectedReleaseApp(
    const QString &repositoryPath) const
{
    return textMapEntry(key(u"selectedReleaseApps"), repositoryPath);
}

void KestruneSettingsStore::setSelectedReleaseApp(const std::optional<QString> &app,
                                                  const QString &repositoryPath)
{
    if (repositoryPath.isEmpty())
        return;
    // An empty app text is kept; only an absent app removes the entry.
    updateTextMap(key(u"selectedReleaseApps"), [&](QMap<QString, QString> &apps) {
        if (app)
            apps.insert(repositoryPath, *app);
        else
            apps.remove(repositoryPath);
    });
}

// Per-agent defaults

std::optional<QString> KestruneSettingsStore::defaultEffortLevel(
    const std::optional<QString> &agent) const
{
    if (isPresent(agent)) {
        if (auto level = textMapEntry(key(u"defaultEffortLevelByAgent"), *agent))
            return level;
    }
    return defaultEffortLevel();
}

void KestruneSettingsStore::setDefaultEffortLevel(const std::optional<QString> &level,
                                                  const std::optional<QString> &agent)
{
    if (!isPresent(agent)) {
        setDefaultEffortLevel(level);
        return;
    }
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> levels = textMap(key(u"defaultEffortLevelByAgent"));
    if (isPresent(level))
        levels.insert(*agent, *level);
    else
        levels.remove(*agent);
    storeMap(key(u"defaultEffortLevelByAgent"), levels);
}

QString KestruneSettingsStore::defaultPermissionMode(const std::optional<QString> &agent) const
{
    if (isPresent(agent)) {
        if (auto mode = textMapEntry(key(u"defaultPermissionModeByAgent"), *agent))
            return *mode;
    }
    return defaultPermissionMode();
}

void KestruneSettingsStore::setDefaultPermissionMode(const std::optional<QString> &mode,
                                                     const std::optional<QString> &agent)
{
    if (!isPresent(agent)) {
        // Without an agent an empty mode leaves the global one as it is.
        if (isPresent(mode))
            setDefaultPermissionMode(*mode);
        return;
    }
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> modes = textMap(key(u"defaultPermissionModeByAgent"));
    if (isPresent(mode))
        modes.insert(*agent, *mode);
    else
        modes.remove(*agent);
    storeMap(key(u"defaultPermissionModeByAgent"), modes);
}

// Configured worktrees, the configuration prompt and sidebar sections

bool KestruneSettingsStore::hasConfiguredWorktree(const QString &worktreePath) const
{
    return textSet(key(u"configuredWorktreePaths")).contains(worktreePath);
}

void KestruneSettingsStore::markWorktreeConfigured(const QString &worktreePath)
{
    updateTextSet(key(u"configuredWorktreePaths"),
                  [&](QSet<QString> &paths) { paths.insert(worktreePath); });
}

void KestruneSettingsStore::clearWorktreeConfigured(const QString &worktreePath)
{
    updateTextSet(key(u"configuredWorktreePaths"),
                  [&](QSet<QString> &paths) { paths.remove(worktreePath); });
}

bool KestruneSettingsStore::shouldAskForProjectConfiguration(const QString &repositoryID) const
{
    return !textSet(key(u"projectConfigurationPromptDisabledRepositories")).contains(repositoryID);
}

void KestruneSettingsStore::setShouldAskForProjectConfiguration(bool ask,
                                                                const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    updateTextSet(key(u"projectConfigurationPromptDisabledRepositories"),
                  [&](QSet<QString> &disabled) {
                      if (ask)
                          disabled.remove(repositoryID);
                      else
                          disabled.insert(repositoryID);
                  });
}

std::pair<QString, QString> KestruneSettingsStore::hiddenSectionSetAndMember(
    const QString &section, const QString &repositoryID)
{
    if (section == u"releases")
        return {key(u"appStoreStatusHiddenRepositories"), repositoryID};
    return {key(u"hiddenSidebarSections"), repositoryID + QStringLiteral("::") + section};
}

bool KestruneSettingsStore::showsAppStoreStatus(const QString &repositoryID) const
{
    return isSidebarSectionVisible(QStringLiteral("releases"), repositoryID);
}

void KestruneSettingsStore::setShowsAppStoreStatus(bool shows, const QString &repositoryID)
{
    setSidebarSectionVisible(shows, QStringLiteral("releases"), repositoryID);
}

bool KestruneSettingsStore::isSidebarSectionVisible(const QString &section,
                                                    const QString &repositoryID) const
{
    if (repositoryID.isEmpty())
        return true;
    const auto [setKey, member] = hiddenSectionSetAndMember(section, repositoryID);
    return !textSet(setKey).contains(member);
}

void KestruneSettingsStore::setSidebarSectionVisible(bool visible, const QString &section,
                                                     const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    const auto [setKey, member] = hiddenSectionSetAndMember(section, repositoryID);
    updateTextSet(setKey, [&](QSet<QString> &hidden) {
        if (visible)
            hidden.remove(member);
        else
            hidden.insert(member);
    });
}

QSet<QString> &KestruneSettingsStore::collapsedSidebarSectionsLocked() const
{
    if (!m_cachedCollapsedSidebarSections)
        m_cachedCollapsedSidebarSections = textSet(key(u"collapsedSidebarSections"));
    return *m_cachedCollapsedSidebarSections;
}

bool KestruneSettingsStore::isSidebarSectionCollapsed(const QString &section,
                                                      const QString &repositoryID) const
{
    if (repositoryID.isEmpty())
        return false;
    QMutexLocker locker(&m_mutex);
    return collapsedSidebarSectionsLocked().contains(repositoryID + QStringLiteral("::") + section);
}

void KestruneSettingsStore::setSidebarSectionCollapsed(bool collapsed, const QString &section,
                                                       const QString &repositoryID)
{
    if (repositoryID.isEmpty())
        return;
    const QString member = repositoryID + QStringLiteral("::") + section;
    {
        QMutexLocker locker(&m_mutex);
        if (collapsedSidebarSectionsLocked().contains(member) == collapsed)
            return;
    }
    notify();
    QMutexLocker locker(&m_mutex);
    QSet<QString> &sections = collapsedSidebarSectionsLocked();
    if (collapsed)
        sections.insert(member);
    else
        sections.remove(member);
    storeSet(key(u"collapsedSidebarSections"), sections);
}

// Scheme configurations and the scheme icon cache

std::optional<QString> KestruneSettingsStore::schemeConfiguration(const QString &key) const
{
    if (key.isEmpty())
        return std::nullopt;
    return textMapEntry(KestruneSettingsStore::key(u"schemeConfigurations"), key);
}

void KestruneSettingsStore::setSchemeConfiguration(const std::optional<QString> &configuration,
                                                   const QString &key)
{
    if (key.isEmpty())
        return;
    const QString mapKey = KestruneSettingsStore::key(u"schemeConfigurations");
    notify();
    QMutexLocker locker(&m_mutex);
    QMap<QString, QString> configurations = textMap(mapKey);
    if (isPresent(configuration))
        configurations.insert(key, *configuration);
    else
        configurations.remove(key);
    storeMap(mapKey, configurations);
}

std::optional<QString> KestruneSettingsStore::schemeIconCache() const
{
    return m_defaults->string(key(u"schemeIconCache"));
}

void KestruneSettingsStore::setSchemeIconCache(const std::optional<QString> &cache)
{
    setOptionalText(key(u"schemeIconCache"), cache);
}

} // namespace kestrune
