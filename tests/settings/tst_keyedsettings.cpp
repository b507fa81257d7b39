#include "settingsstorefixture.h"

#include <functional>

using namespace kestrune;

using Setter = std::function<void(KestruneSettingsStore &, const std::optional<QString> &,
                                  const QString &)>;

TEST_F(SettingsStoreTest, PlainPerWorktreeMapsAlwaysAnnounceAndKeepTheirKey)
{
    const struct
    {
        const char *member;
        Setter set;
    } maps[] = {
        {"worktreeChatAgents", [](auto &s, auto &v, auto &k) { s.setChatAgentIdentifier(v, k); }},
        {"worktreeModels", [](auto &s, auto &v, auto &k) { s.setModel(v, k); }},
        {"worktreeEffortLevels", [](auto &s, auto &v, auto &k) { s.setEffortLevel(v, k); }},
        {"worktreePermissionModes", [](auto &s, auto &v, auto &k) { s.setPermissionMode(v, k); }},
        {"primaryTerminalAgents",
         [](auto &s, auto &v, auto &k) { s.setPrimaryTerminalAgentIdentifier(v, k); }},
        {"worktreeDisplayNames", [](auto &s, auto &v, auto &k) { s.setDisplayName(v, k); }},
        {"projectNames", [](auto &s, auto &v, auto &k) { s.setProjectName(v, k); }},
        {"agentBranchFriendlyNames",
         [](auto &s, auto &v, auto &k) {
             s.setAgentBranchFriendlyName(v, QStringLiteral("b"), k);
         }},
    };
    for (const auto &map : maps) {
        SCOPED_TRACE(map.member);
        changes = 0;
        map.set(store, QString(), QStringLiteral("/wt")); // no entry, nothing to clear
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(stored(map.member), QVariantMap());

        map.set(store, QStringLiteral("x"), QStringLiteral("/wt"));
        map.set(store, std::nullopt, QStringLiteral("/wt"));
        EXPECT_EQ(changes, 3);
        EXPECT_EQ(stored(map.member), QVariantMap()); // empty, not removed
    }
}

TEST_F(SettingsStoreTest, PerWorktreeValuesReadBackByTheirExactKey)
{
    store.setModel(QStringLiteral("opus"), QStringLiteral("/repo/wt"));
    store.setModel(QStringLiteral("haiku"), QString());
    EXPECT_EQ(store.model(QStringLiteral("/repo/wt")), QStringLiteral("opus"));
    EXPECT_EQ(store.model(QStringLiteral("/repo/wt/")), std::nullopt);
    EXPECT_EQ(store.model(QString()), QStringLiteral("haiku"));
    EXPECT_EQ(stored("worktreeModels"),
              (QVariantMap{{QStringLiteral("/repo/wt"), QStringLiteral("opus")},
                           {QString(), QStringLiteral("haiku")}}));

    store.setAgentBranchFriendlyName(QStringLiteral("Login fix"), QStringLiteral("agent/x"),
                                     QStringLiteral("repo"));
    EXPECT_EQ(store.agentBranchFriendlyName(QStringLiteral("agent/x"), QStringLiteral("repo")),
              QStringLiteral("Login fix"));
    EXPECT_EQ(store.agentBranchFriendlyNames(QStringLiteral("repo")),
              (QMap<QString, QString>{{QStringLiteral("agent/x"), QStringLiteral("Login fix")}}));
}

TEST_F(SettingsStoreTest, ActiveSessionKindsAndPlanPathsAnnounceOnlyChanges)
{
    store.setActivePlanPath(QStringLiteral("/plans/a.md"), QStringLiteral("/wt"));
    store.setActivePlanPath(QStringLiteral("/plans/a.md"), QStringLiteral("/wt"));
    store.setActivePlanPath(QString(), QStringLiteral("/other")); // empty counts as absent
    EXPECT_EQ(changes, 1);
    store.setActivePlanPath(std::nullopt, QStringLiteral("/wt"));
    EXPECT_FALSE(stored("activePlanPaths").isValid());

    store.setActiveSessionKind(QStringLiteral("plan"), QStringLiteral("/wt"));
    store.setActiveSessionKind(QStringLiteral("plan"), QStringLiteral("/wt"));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(store.activeSessionKind(QStringLiteral("/wt")), QStringLiteral("plan"));
    store.setActiveSessionKind(QString(), QStringLiteral("/wt"));
    EXPECT_FALSE(stored("activeSessionKinds").isValid());
}

TEST_F(SettingsStoreTest, EmptyRepositoryKeysAreIgnored)
{
    put("lastSelectedWorktreeIDs", QVariantMap{{QString(), QStringLiteral("/wt")}});
    put("schemeConfigurations", QVariantMap{{QString(), QStringLiteral("cfg")}});
    put("worktreesBaseDirectories", QVariantMap{{QString(), QStringLiteral("/base")},
                                                {QStringLiteral("repo"), QString()}});
    put("worktreeOrders", QVariantMap{{QString(), QStringList{"/wt"}}});
    const QByteArray before = fileBytes();

    EXPECT_EQ(store.lastSelectedWorktreeID(QString()), std::nullopt);
    EXPECT_EQ(store.schemeConfiguration(QString()), std::nullopt);
    EXPECT_EQ(store.worktreesBaseDirectoryPath(QString()), std::nullopt);
    EXPECT_EQ(store.worktreesBaseDirectoryPath(QStringLiteral("repo")), std::nullopt);
    EXPECT_EQ(store.worktreeOrder(QString()), QStringList());
    EXPECT_TRUE(store.isSidebarSectionVisible(QStringLiteral("tests"), QString()));
    EXPECT_FALSE(store.isSidebarSectionCollapsed(QStringLiteral("tests"), QString()));

    store.setLastSelectedWorktreeID(QStringLiteral("/x"), QString());
    store.setSchemeConfiguration(QStringLiteral("x"), QString());
    store.setWorktreesBaseDirectoryPath(QStringLiteral("/x"), QString());
    store.setWorktreeOrder({QStringLiteral("/x")}, QString());
    store.setLastProjectSelection(LastProjectSelection{}, QString());
    store.setLastSessionSimulatorSelection(LastSessionSimulatorSelection{}, QString());
    store.setShouldAskForProjectConfiguration(false, QString());
    store.setSidebarSectionVisible(false, QStringLiteral("tests"), QString());
    store.setSidebarSectionCollapsed(true, QStringLiteral("tests"), QString());
    store.setSelectedReleaseApp(QStringLiteral("app"), QString());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SettingsStoreTest, LastSelectedWorktreeAnnouncesOnlyChanges)
{
    store.setLastSelectedWorktreeID(QStringLiteral("/wt"), QStringLiteral("repo"));
    store.setLastSelectedWorktreeID(QStringLiteral("/wt"), QStringLiteral("repo"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store.lastSelectedWorktreeID(QStringLiteral("repo")), QStringLiteral("/wt"));
    store.setLastSelectedWorktreeID(std::nullopt, QStringLiteral("repo"));
    EXPECT_FALSE(stored("lastSelectedWorktreeIDs").isValid());
}

TEST_F(SettingsStoreTest, UnchangedSetsAreNeitherAnnouncedNorWritten)
{
    store.setSidebarSectionVisible(false, QStringLiteral("tests"), QStringLiteral("repo"));
    store.setSidebarSectionCollapsed(true, QStringLiteral("tests"), QStringLiteral("repo"));
    store.markWorktreeConfigured(QStringLiteral("/wt"));
    store.setShouldAskForProjectConfiguration(false, QStringLiteral("repo"));
    EXPECT_EQ(changes, 4);
    const QByteArray before = fileBytes();

    store.setSidebarSectionVisible(false, QStringLiteral("tests"), QStringLiteral("repo"));
    store.setSidebarSectionCollapsed(true, QStringLiteral("tests"), QStringLiteral("repo"));
    store.markWorktreeConfigured(QStringLiteral("/wt"));
    store.clearWorktreeConfigured(QStringLiteral("/never"));
    store.setShouldAskForProjectConfiguration(false, QStringLiteral("repo"));
    store.setSidebarSectionVisible(true, QStringLiteral("other"), QStringLiteral("repo"));
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(store.hasConfiguredWorktree(QStringLiteral("/wt")));
    EXPECT_FALSE(store.shouldAskForProjectConfiguration(QStringLiteral("repo")));

    store.clearWorktreeConfigured(QStringLiteral("/wt"));
    EXPECT_FALSE(stored("configuredWorktreePaths").isValid());
    store.setShouldAskForProjectConfiguration(true, QStringLiteral("repo"));
    EXPECT_FALSE(stored("projectConfigurationPromptDisabledRepositories").isValid());
}

TEST_F(SettingsStoreTest, SidebarSectionsUseCompositeKeysExceptReleases)
{
    store.setSidebarSectionVisible(false, QStringLiteral("tests"), QStringLiteral("repo"));
    store.setSidebarSectionVisible(false, QStringLiteral("builds"), QStringLiteral("repo"));
    store.setSidebarSectionVisible(false, QStringLiteral("releases"), QStringLiteral("repo"));
    EXPECT_EQ(stored("hiddenSidebarSections"),
              QVariant(QVariantList{"repo::builds", "repo::tests"}));
    EXPECT_EQ(stored("appStoreStatusHiddenRepositories"), QVariant(QVariantList{"repo"}));
    EXPECT_FALSE(store.showsAppStoreStatus(QStringLiteral("repo")));
    EXPECT_FALSE(store.isSidebarSectionVisible(QStringLiteral("tests"), QStringLiteral("repo")));
    EXPECT_TRUE(store.isSidebarSectionVisible(QStringLiteral("tests"), QStringLiteral("other")));

    store.setShowsAppStoreStatus(true, QStringLiteral("repo"));
    EXPECT_FALSE(stored("appStoreStatusHiddenRepositories").isValid());

    store.setSidebarSectionCollapsed(true, QStringLiteral("releases"), QStringLiteral("repo"));
    store.setSidebarSectionCollapsed(true, QStringLiteral("a"), QStringLiteral("repo"));
    EXPECT_EQ(stored("collapsedSidebarSections"),
              QVariant(QVariantList{"repo::a", "repo::releases"}));
}

TEST_F(SettingsStoreTest, CachedMapsIgnoreLaterOutsideWrites)
{
    EXPECT_FALSE(store.isSidebarSectionCollapsed(QStringLiteral("a"), QStringLiteral("repo")));
    EXPECT_EQ(store.projectName(QStringLiteral("k")), std::nullopt);
    put("collapsedSidebarSections", QStringList{"repo::a"});
    put("projectNames", QVariantMap{{QStringLiteral("k"), QStringLiteral("App")}});
    EXPECT_FALSE(store.isSidebarSectionCollapsed(QStringLiteral("a"), QStringLiteral("repo")));
    EXPECT_EQ(store.projectName(QStringLiteral("k")), std::nullopt);

    const KestruneSettingsStore fresh(suite, false, standard);
    EXPECT_TRUE(fresh.isSidebarSectionCollapsed(QStringLiteral("a"), QStringLiteral("repo")));
    EXPECT_EQ(fresh.projectName(QStringLiteral("k")), QStringLiteral("App"));
}

TEST_F(SettingsStoreTest, SessionSimulatorsAreOneJsonObject)
{
    put("sessionSimulators", QByteArray("{\"/wt\": {\"udid\": 1}}"));
    EXPECT_EQ(store.sessionSimulator(QStringLiteral("/wt")), std::nullopt);

    const SessionSimulatorRecord record{QStringLiteral("UDID"), QStringLiteral("iPhone 16")};
    store.setSessionSimulator(record, QStringLiteral("/new"));
    EXPECT_EQ(JsonReader::parseObject(suite->data(key("sessionSimulators")).value()),
              test::jsonObject(R"({"/new": {"udid": "UDID", "name": "iPhone 16"}})"));
    const KestruneSettingsStore reopened(suite, false, standard);
    EXPECT_EQ(reopened.sessionSimulator(QStringLiteral("/new")), record);

    store.setSessionSimulator(std::nullopt, QStringLiteral("/new"));
    EXPECT_FALSE(stored("sessionSimulators").isValid());
    EXPECT_EQ(changes, 2);
}

TEST_F(SettingsStoreTest, LastSelectionsPerRepositoryAreJsonData)
{
    LastProjectSelection selection;
    selection.schemeName = QStringLiteral("App");
    store.setLastProjectSelection(selection, QStringLiteral("repo"));
    EXPECT_EQ(store.lastProjectSelection(QStringLiteral("repo")), selection);
    EXPECT_EQ(suite->dictionary(key("lastProjectSelectionByRepository"))->value("repo"),
              QVariant(QByteArray(R"({"schemeName":"App"})")));

    // An entry that does not decode reads as absent and stays until replaced.
    put("lastSessionSimulatorSelectionByRepository",
        QVariantMap{{QStringLiteral("repo"), QByteArray(R"({"mode": "Existing"})")}});
    EXPECT_EQ(store.lastSessionSimulatorSelection(QStringLiteral("repo")), std::nullopt);
    EXPECT_TRUE(stored("lastSessionSimulatorSelectionByRepository").isValid());

    const LastSessionSimulatorSelection chosen{LastSessionSimulatorSelection::Mode::destination,
                                               std::nullopt, std::nullopt, std::nullopt,
                                               QStringLiteral("dest")};
    store.setLastSessionSimulatorSelection(chosen, QStringLiteral("repo"));
    EXPECT_EQ(store.lastSessionSimulatorSelection(QStringLiteral("repo")), chosen);
    store.setLastSessionSimulatorSelection(std::nullopt, QStringLiteral("repo"));
    EXPECT_FALSE(stored("lastSessionSimulatorSelectionByRepository").isValid());
}

TEST_F(SettingsStoreTest, WorktreeOrderIsKeptAsGiven)
{
    const QStringList order{QStringLiteral("/b"), QString(), QStringLiteral("/b")};
    store.setWorktreeOrder(order, QStringLiteral("repo"));
    EXPECT_EQ(store.worktreeOrder(QStringLiteral("repo")), order);
    store.setWorktreeOrder({}, QStringLiteral("repo"));
    store.setWorktreeOrder({}, QStringLiteral("repo")); // announced although nothing changes
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(stored("worktreeOrders").isValid());
}

TEST_F(SettingsStoreTest, SelectedReleaseApps)
{
    store.setSelectedReleaseApp(QString(), QStringLiteral("/repo"));
    EXPECT_EQ(store.selectedReleaseApp(QStringLiteral("/repo")), QString());
    store.setSelectedReleaseApp(std::nullopt, QStringLiteral("/repo"));
    EXPECT_FALSE(stored("selectedReleaseApps").isValid());
    EXPECT_EQ(changes, 2);

    put("selectedReleaseApps", QVariantMap{{QStringLiteral("/a"), QStringLiteral("A")},
                                           {QStringLiteral("/b"), 2}});
    EXPECT_EQ(store.selectedReleaseApp(QStringLiteral("/a")), std::nullopt);
    store.setSelectedReleaseApp(QStringLiteral("C"), QStringLiteral("/c"));
    EXPECT_EQ(stored("selectedReleaseApps"),
              (QVariantMap{{QStringLiteral("/c"), QStringLiteral("C")}}));
}

TEST_F(SettingsStoreTest, PerAgentDefaultsFallBackToTheGlobalOnes)
{
    EXPECT_EQ(store.defaultPermissionMode(std::nullopt), QStringLiteral("default"));
    store.setDefaultPermissionMode(std::nullopt, std::nullopt);
    store.setDefaultPermissionMode(QString(), QString());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(QFileInfo::exists(suite->filePath()));

    store.setDefaultPermissionMode(QStringLiteral("plan"), std::nullopt);
    store.setDefaultPermissionMode(QStringLiteral("acceptEdits"), QStringLiteral("claude"));
    EXPECT_EQ(store.defaultPermissionMode(QStringLiteral("claude")), QStringLiteral("acceptEdits"));
    EXPECT_EQ(store.defaultPermissionMode(QStringLiteral("codex")), QStringLiteral("plan"));

    store.setDefaultEffortLevel(QStringLiteral("high"), std::nullopt);
    store.setDefaultEffortLevel(QStringLiteral("low"), QStringLiteral("codex"));
    EXPECT_EQ(store.defaultEffortLevel(QStringLiteral("codex")), QStringLiteral("low"));
    EXPECT_EQ(store.defaultEffortLevel(QStringLiteral("claude")), QStringLiteral("high"));
    store.setDefaultEffortLevel(std::nullopt, std::nullopt); // clears the global level
    EXPECT_EQ(store.defaultEffortLevel(), std::nullopt);
    store.setDefaultEffortLevel(std::nullopt, QStringLiteral("codex"));
    EXPECT_FALSE(stored("defaultEffortLevelByAgent").isValid());
}

TEST_F(SettingsStoreTest, SchemeIconCacheAndConfigurations)
{
    store.setSchemeIconCache(QStringLiteral("{}"));
    EXPECT_EQ(store.schemeIconCache(), QStringLiteral("{}"));
    store.setSchemeIconCache(QString());
    EXPECT_FALSE(stored("schemeIconCache").isValid());

    store.setSchemeConfiguration(QStringLiteral("Debug"), QStringLiteral("repo|App"));
    EXPECT_EQ(store.schemeConfiguration(QStringLiteral("repo|App")), QStringLiteral("Debug"));
    store.setSchemeConfiguration(QString(), QStringLiteral("repo|App"));
    EXPECT_FALSE(stored("schemeConfigurations").isValid());
}
