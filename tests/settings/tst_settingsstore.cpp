#include "settingsstorefixture.h"

#include "settings/firstrunstate.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace kestrune;

TEST_F(SettingsStoreTest, FreshSuiteReadsTheDefaultsAndOnlyMarksTheMigration)
{
    const KestruneSettingsStore fresh(suite, true, standard);
    EXPECT_EQ(suite->dictionaryRepresentation(),
              (QVariantMap{{key("legacySuitesMigrated.v1"), true}}));

    EXPECT_EQ(fresh.defaultPermissionMode(), QStringLiteral("default"));
    EXPECT_EQ(fresh.defaultChatKind(), DefaultChatKind::code);
    EXPECT_EQ(fresh.enabledAgentIdentifiers(), std::nullopt);
    EXPECT_EQ(fresh.agentValidationPreferences(),
              AgentValidationPreferences::preset(AgentValidationLevel::balanced));
    EXPECT_TRUE(fresh.openPullRequestInBrowserWhenDone());
    EXPECT_TRUE(fresh.automaticBranchNaming());
    EXPECT_TRUE(fresh.showToolCalls());
    EXPECT_FALSE(fresh.autoCommit());
    EXPECT_EQ(fresh.branchPrefix(), QStringLiteral("agent/"));
    EXPECT_EQ(fresh.prMergeMethod(), QStringLiteral("squash"));
    EXPECT_EQ(fresh.commitTitleTemplate(), QStringLiteral("[title]"));
    EXPECT_EQ(fresh.commitDescriptionTemplate().size(), 134);
    EXPECT_EQ(fresh.prDescriptionTemplate().size(), 317);
    EXPECT_EQ(fresh.diffViewerFontFamily(), QStringLiteral("SF Mono"));
    EXPECT_EQ(fresh.diffViewerFontSize(), 12);
    EXPECT_EQ(fresh.chatFontSize(), 15);
    EXPECT_EQ(fresh.windowVibrancy(), 0.5);
    EXPECT_EQ(fresh.windowVibrancyDark(), 0.5);
    EXPECT_EQ(fresh.uiAppearanceMode(), KestruneAppearanceMode::system);
    EXPECT_EQ(fresh.logViewerTheme(), KestruneLogViewerTheme::dark);
    EXPECT_EQ(fresh.chatFont(), KestruneChatFont::sans);
    EXPECT_EQ(fresh.windowFrameAutosaveName(), QStringLiteral("KestruneMainWindow"));
    EXPECT_EQ(fresh.minimumWindowWidth(), std::nullopt);
}

TEST_F(SettingsStoreTest, LegacySuiteIsImportedOnceNewerValuesWin)
{
    put("b", QStringLiteral("new"));
    const auto legacyPath = DefaultsSuite::filePath(QStringLiteral("com.maplebrook.kestrune"),
                                                    dir.path());
    ASSERT_TRUE(legacyPath.has_value());
    {
        DefaultsSuite legacy(*legacyPath);
        legacy.setValue(key("a"), QStringLiteral("old a"));
        legacy.setValue(key("b"), QStringLiteral("old b"));
        legacy.setValue(QStringLiteral("other.prefix"), 3);
        legacy.setValue(key("commandKCoachCompletedBuildCount"), -4);
    }

    KestruneSettingsStore migrated(suite, true, standard);
    EXPECT_EQ(stored("a"), QStringLiteral("old a"));
    EXPECT_EQ(stored("b"), QStringLiteral("new"));
    EXPECT_EQ(suite->integer(QStringLiteral("other.prefix")), 3);
    EXPECT_EQ(stored("successfulBuildCount"), QVariant(qint64(0))); // seeded from the import
    EXPECT_FALSE(QFileInfo::exists(*legacyPath));

    DefaultsSuite(*legacyPath).setValue(key("c"), 1);
    KestruneSettingsStore again(suite, true, standard);
    EXPECT_FALSE(stored("c").isValid());
    EXPECT_TRUE(QFileInfo::exists(*legacyPath));
}

TEST_F(SettingsStoreTest, BuildCountIsSeededOnlyFromAnInteger)
{
    put("commandKCoachCompletedBuildCount", QStringLiteral("7"));
    KestruneSettingsStore seeded(suite, true, standard);
    EXPECT_FALSE(stored("successfulBuildCount").isValid());

    put("commandKCoachCompletedBuildCount", 7);
    KestruneSettingsStore(suite, true, standard);
    EXPECT_EQ(stored("successfulBuildCount"), QVariant(qint64(7)));
    EXPECT_TRUE(stored("commandKCoachCompletedBuildCount").isValid());
}

TEST_F(SettingsStoreTest, WithoutMigrationsTheSuiteIsUntouched)
{
    put("commandKCoachCompletedBuildCount", 3);
    const QString legacyPath = dir.filePath(QStringLiteral("com.maplebrook.kestrune.json"));
    DefaultsSuite(legacyPath).setValue(key("a"), 1);
    const QByteArray before = fileBytes();

    KestruneSettingsStore unmigrated(suite, false, standard);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(QFileInfo::exists(legacyPath));
}

TEST_F(SettingsStoreTest, ChangeSignalComesBeforeTheWrite)
{
    std::vector<bool> seen;
    QObject::connect(&store.changePublisher(), &SettingsChangePublisher::changed,
                     [&] { seen.push_back(store.autoCommit()); });
    store.setAutoCommit(true);
    store.setAutoCommit(true); // the same value still announces once
    EXPECT_EQ(seen, (std::vector{false, true}));
    EXPECT_EQ(changes, 2);
}

TEST_F(SettingsStoreTest, HowManyChangeSignalsEachWriterSends)
{
    const struct
    {
        const char *name;
        std::function<void(KestruneSettingsStore &)> action;
        int signals_;
    } cases[] = {
        {"generation off with auto-commit on",
         [](auto &s) { s.setAutoCommit(true); s.setAutoGenerateGitCommitMessages(false); }, 3},
        {"generation off with auto-commit off",
         [](auto &s) { s.setAutoGenerateGitCommitMessages(false); }, 1},
        {"description off with auto-open on",
         [](auto &s) { s.setAutoOpenPullRequest(true); s.setAutoGeneratePRDescription(false); }, 3},
        {"babysitting on from off", [](auto &s) { s.setPrBabysitByDefault(true); }, 2},
        {"known OpenCode models", [](auto &s) { s.setKnownOpenCodeModelIDs(QSet<QString>{}); }, 0},
        {"commit identity",
         [](auto &s) { s.saveGitCommitIdentityPreferences(GitCommitIdentityPreferences{}); }, 0},
        {"recent model", [](auto &s) { s.recordRecentModel(QStringLiteral("m")); }, 1},
        {"first-run reset", [](auto &s) { s.resetFirstRunState(); }, 1},
        {"reads", [](auto &s) { s.autoCommit(); s.recentModelIDs(); s.chatFont(); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        changes = 0;
        c.action(store);
        EXPECT_EQ(changes, c.signals_);
    }
    EXPECT_FALSE(store.autoCommit());
    EXPECT_FALSE(store.autoOpenPullRequest());
}

TEST_F(SettingsStoreTest, WriteRules)
{
    const struct
    {
        const char *member;
        std::function<void(KestruneSettingsStore &)> write;
        QVariant expected; // invalid: the key is removed
    } cases[] = {
        {"openRepositoryPaths",
         [](auto &s) { s.setOpenRepositoryPaths({"/a", "", "/a"}); }, QStringList{"/a", "/a"}},
        {"openRepositoryPaths", [](auto &s) { s.setOpenRepositoryPaths({""}); }, {}},
        {"collapsedRepositoryIDs",
         [](auto &s) { s.setCollapsedRepositoryIDs({"b", "a", ""}); }, QStringList{"a", "b"}},
        {"minimumWindowWidth", [](auto &s) { s.setMinimumWindowWidth(800.5); }, 800.5},
        {"minimumWindowWidth", [](auto &s) { s.setMinimumWindowWidth(-3); }, {}},
        {"successfulBuildCount", [](auto &s) { s.setSuccessfulBuildCount(-5); }, qint64(0)},
        {"enabledAgentIdentifiers",
         [](auto &s) { s.setEnabledAgentIdentifiers(QSet<QString>{}); }, QStringList{}},
        {"enabledAgentIdentifiers",
         [](auto &s) { s.setEnabledAgentIdentifiers(std::nullopt); }, {}},
        {"hiddenModelIDs", [](auto &s) { s.setHiddenModelIDs({"𝔷", "\uffee", "a"}); },
         QStringList{"a", "\uffee", "𝔷"}}, // code-point order, not UTF-16 order
        {"hiddenModelIDs", [](auto &s) { s.setHiddenModelIDs({}); }, {}},
        {"knownOpenCodeModelIDs",
         [](auto &s) { s.setKnownOpenCodeModelIDs(QSet<QString>{}); }, QStringList{}},
        {"chatFontSize", [](auto &s) { s.setChatFontSize(0); }, qint64(0)},
        {"chatFontSize", [](auto &s) { s.setChatFontSize(400); }, qint64(400)},
        {"windowVibrancy", [](auto &s) { s.setWindowVibrancy(1.7); }, 1.0},
        {"windowVibrancyDark", [](auto &s) { s.setWindowVibrancyDark(-0.2); }, 0.0},
        {"branchPrefix", [](auto &s) { s.setBranchPrefix("agent/"); }, {}},
        {"branchPrefix", [](auto &s) { s.setBranchPrefix(""); }, QString()},
        {"automaticPRTargetBranch",
         [](auto &s) { s.setAutomaticPRTargetBranch("  release/2 \n"); }, QString("release/2")},
        {"automaticPRTargetBranch", [](auto &s) { s.setAutomaticPRTargetBranch("   "); }, {}},
        {"prMergeMethod", [](auto &s) { s.setPrMergeMethod(" squash "); }, {}},
        {"prMergeMethod", [](auto &s) { s.setPrMergeMethod(" rebase\n"); }, QString("rebase")},
        {"commitTitleTemplate", [](auto &s) { s.setCommitTitleTemplate("[title]"); }, {}},
        {"commitTitleTemplate", [](auto &s) { s.setCommitTitleTemplate(""); }, QString()},
        {"prDescriptionTemplate",
         [](auto &s) { s.setPrDescriptionTemplate(s.defaultPRDescriptionTemplate()); }, {}},
        {"defaultPermissionMode", [](auto &s) { s.setDefaultPermissionMode(""); }, QString()},
        {"defaultModel", [](auto &s) { s.setDefaultModel(""); }, {}},
        {"defaultModel", [](auto &s) { s.setDefaultModel(" m "); }, QString(" m ")},
        {"agentValidationPreferences",
         [](auto &s) {
             s.setAgentValidationPreferences(
                 AgentValidationPreferences::preset(AgentValidationLevel::balanced));
         },
         {}},
        {"windowTint", [](auto &s) { s.setWindowTint(KestruneWindowTint::kestrune); },
         QString("kestrune")},
        {"uiAppearanceMode", [](auto &s) { s.setUiAppearanceMode(KestruneAppearanceMode::dark); },
         QString("dark")},
        {"defaultChatKind", [](auto &s) { s.setDefaultChatKind(DefaultChatKind::plan); },
         QString("plan")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.member);
        put(c.member, QStringLiteral("previous"));
        c.write(store);
        const QVariant value = stored(c.member);
        EXPECT_EQ(value.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(value, *DefaultsFileFormat::normalized(c.expected));
        }
    }
}

TEST_F(SettingsStoreTest, ReadsAfterWrites)
{
    store.setChatFontSize(0);
    EXPECT_EQ(store.chatFontSize(), 15);
    store.setBranchPrefix(QString());
    EXPECT_EQ(store.branchPrefix(), QString());
    store.setAutomaticPRTargetBranch(QStringLiteral(" "));
    EXPECT_EQ(store.automaticPRTargetBranch(), QString());
    store.setOpenRepositoryPaths({QString()});
    EXPECT_EQ(store.openRepositoryPaths(), QStringList());
    store.setEnabledAgentIdentifiers(QSet<QString>{});
    EXPECT_EQ(store.enabledAgentIdentifiers(), QSet<QString>{});
    store.setDiffViewerFontFamily(QStringLiteral("JetBrains Mono"));
    store.setDiffViewerFontFamily(std::nullopt);
    EXPECT_EQ(store.diffViewerFontFamily(), QStringLiteral("SF Mono"));
    store.setWindowVibrancy(0);
    EXPECT_EQ(store.windowVibrancy(), 0.0);
}

TEST_F(SettingsStoreTest, WrongTypedValuesReadAsDefaultsAndStayStored)
{
    put("chatFont", QStringLiteral("comic"));
    put("defaultChatKind", QStringLiteral("chat"));
    put("uiAppearanceMode", QStringLiteral("Dark"));
    put("windowTint", QStringLiteral("graphite"));
    put("showToolCalls", QStringLiteral("yes"));
    put("openPullRequestInBrowserWhenDone", 0);
    put("chatFontSize", QStringLiteral("big"));
    put("diffViewerFontSize", -1);
    put("recentModelIDs", QVariantList{1, QStringLiteral("x")});
    put("enabledAgentIdentifiers", QStringLiteral("claude"));
    put("knownOpenCodeModelIDs", QStringLiteral("x"));
    put("minimumWindowWidth", -5);
    put("successfulBuildCount", -3);
    put("agentValidationPreferences", QByteArray("{not json"));
    put("prAutoMerge", true); // babysitting is off
    const QByteArray before = fileBytes();

    EXPECT_EQ(store.chatFont(), KestruneChatFont::sans);
    EXPECT_EQ(store.defaultChatKind(), DefaultChatKind::code);
    EXPECT_EQ(store.uiAppearanceMode(), KestruneAppearanceMode::system);
    EXPECT_EQ(store.windowTint(), KestruneWindowTint::kestrune);
    EXPECT_FALSE(store.showToolCalls());
    EXPECT_TRUE(store.openPullRequestInBrowserWhenDone());
    EXPECT_EQ(store.chatFontSize(), 15);
    EXPECT_EQ(store.diffViewerFontSize(), 12);
    EXPECT_EQ(store.recentModelIDs(), QStringList());
    EXPECT_EQ(store.enabledAgentIdentifiers(), QSet<QString>{});
    EXPECT_EQ(store.knownOpenCodeModelIDs(), std::nullopt);
    EXPECT_EQ(store.minimumWindowWidth(), std::nullopt);
    EXPECT_EQ(store.successfulBuildCount(), 0);
    EXPECT_EQ(store.agentValidationPreferences(),
              AgentValidationPreferences::preset(AgentValidationLevel::balanced));
    EXPECT_FALSE(store.prAutoMerge());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SettingsStoreTest, BabysittingGovernsAutoMerge)
{
    store.setPrAutoMerge(true); // babysitting off: stored false
    EXPECT_EQ(stored("prAutoMerge"), false);

    store.setPrBabysitByDefault(true);
    store.setPrAutoMerge(true);
    EXPECT_TRUE(store.prAutoMerge());
    store.setPrBabysitByDefault(true); // true over true keeps auto-merge
    EXPECT_TRUE(store.prAutoMerge());

    store.setPrBabysitByDefault(false);
    EXPECT_FALSE(store.prAutoMerge());
    store.setPrBabysitByDefault(true);
    EXPECT_FALSE(store.prAutoMerge());
}

TEST_F(SettingsStoreTest, RecentModelsKeepThreeMostRecentFirst)
{
    put("recentModelIDs", QStringList{"x", "m", "y"});
    store.recordRecentModel(QStringLiteral("p:m"));
    EXPECT_EQ(store.recentModelIDs(), (QStringList{"p:m", "x", "y"}));
    store.recordRecentModel(QStringLiteral("z"));
    EXPECT_EQ(store.recentModelIDs(), (QStringList{"z", "p:m", "x"}));
    store.recordRecentModel(QStringLiteral("m")); // an unqualified id keeps qualified ones
    EXPECT_EQ(store.recentModelIDs(), (QStringList{"m", "z", "p:m"}));
    store.recordRecentModel(QStringLiteral("z"));
    EXPECT_EQ(store.recentModelIDs(), (QStringList{"z", "m", "p:m"}));
}

TEST_F(SettingsStoreTest, CommitIdentityLoadsSavesAndReportsCorruption)
{
    EXPECT_EQ(store.loadGitCommitIdentityPreferences(), std::nullopt);
    const GitCommitIdentityPreferences identity{QStringLiteral("Ada"), QStringLiteral("ada@x")};
    store.saveGitCommitIdentityPreferences(identity);
    EXPECT_EQ(store.loadGitCommitIdentityPreferences(), identity);

    for (const QVariant &garbage : {QVariant(QByteArray("{\"name\": \"Ada\"}")),
                                    QVariant(QByteArray("\x01\x02")),
                                    QVariant(QStringLiteral("Ada <ada@x>"))}) {
        put("gitCommitIdentity", garbage);
        const auto loaded = store.loadGitCommitIdentityPreferences();
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), GitCommitIdentityPreferencesError::corruptStoredValue);
        EXPECT_EQ(stored("gitCommitIdentity"), garbage);
    }

    store.saveGitCommitIdentityPreferences(std::nullopt);
    EXPECT_FALSE(stored("gitCommitIdentity").isValid());
    EXPECT_EQ(changes, 0);
}

TEST_F(SettingsStoreTest, FirstRunResetClearsOnlyFirstRunKeys)
{
    store.setOnboardingWasShown(true);
    store.setSuccessfulBuildCount(4);
    store.setEnabledEngineeringStandardIDs(QSet<QString>{QStringLiteral("tests")});
    store.setDefaultModel(QStringLiteral("opus"));
    put("commandKCoachCompletedBuildCount", 9);
    standard->setValue(FirstRunState::StandardSuiteKey::firstUseMilestones(), QStringList{"a"});
    standard->setValue(QStringLiteral("com.kestrune.analytics.other"), true);

    store.resetFirstRunState();
    EXPECT_FALSE(store.onboardingWasShown());
    EXPECT_EQ(store.successfulBuildCount(), 0);
    EXPECT_EQ(store.enabledEngineeringStandardIDs(), std::nullopt);
    EXPECT_FALSE(stored("commandKCoachCompletedBuildCount").isValid());
    EXPECT_EQ(store.defaultModel(), QStringLiteral("opus"));
    EXPECT_EQ(standard->dictionaryRepresentation(),
              (QVariantMap{{QStringLiteral("com.kestrune.analytics.other"), true}}));
}

TEST_F(SettingsStoreTest, StoresOnOneFileSeeEachOthersWrites)
{
    KestruneSettingsStore sameProcess(DefaultsSuite::named(QStringLiteral("net.kestrune.macos"),
                                                           dir.path()),
                                      false, standard);
    sameProcess.setDefaultModel(QStringLiteral("sonnet"));
    EXPECT_EQ(store.defaultModel(), QStringLiteral("sonnet"));

    // A handle of its own, as another process has.
    auto otherHandle = std::make_shared<DefaultsSuite>(suite->filePath());
    KestruneSettingsStore otherProcess(otherHandle, false, standard);
    otherProcess.setChatFont(KestruneChatFont::serif);
    EXPECT_EQ(otherProcess.defaultModel(), QStringLiteral("sonnet"));
    suite->synchronize();
    EXPECT_EQ(store.chatFont(), KestruneChatFont::serif);
    EXPECT_EQ(DefaultsSuite(suite->filePath()).string(key("chatFont")), QStringLiteral("serif"));
}

TEST_F(SettingsStoreTest, SafeToUseFromSeveralThreads)
{
    std::atomic<int> announced = 0;
    QObject::connect(&store.changePublisher(), &SettingsChangePublisher::changed,
                     [&] { ++announced; });
    constexpr int threads = 4;
    constexpr int rounds = 10;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const QString worktree = QStringLiteral("/wt/%1/%2").arg(t).arg(r);
                store.setModel(QStringLiteral("model"), worktree);
                store.setSidebarSectionCollapsed(true, QStringLiteral("tests"), worktree);
                store.setProjectName(QStringLiteral("App"), worktree);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    EXPECT_EQ(announced, threads * rounds * 3);
    const auto models = suite->stringDictionary(key("worktreeModels"));
    ASSERT_TRUE(models.has_value());
    EXPECT_EQ(models->size(), threads * rounds);
    EXPECT_EQ(suite->stringList(key("collapsedSidebarSections"))->size(), threads * rounds);
    EXPECT_EQ(suite->stringDictionary(key("projectNames"))->size(), threads * rounds);
}

TEST(SettingsStoreSuite, DebugSuiteWhileDataDirectoryIsOverridden)
{
    QTemporaryDir data;
    qputenv("KESTRUNE_DATA_DIR", data.path().toUtf8());
    KestruneSettingsStore store;
    store.setAutoCommit(true);
    qunsetenv("KESTRUNE_DATA_DIR");

    const QString folder = DefaultsSuite::directory();
    const QString file = folder + QStringLiteral("/net.kestrune.macos.debug.json");
    EXPECT_EQ(store.defaults()->filePath(), file);
    EXPECT_TRUE(DefaultsSuite(file).boolean(QStringLiteral("kestrune.autoCommit")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/net.kestrune.macos.json")));
}
