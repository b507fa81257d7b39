#include "settings/buildsettingsviewmodel.h"
#include "support/testsupport.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace kestrune;

using Model = BuildSettingsViewModel;
using Scheme = BuildSettingsViewModel::Scheme;

static Scheme scheme(const char *name, std::optional<QString> defaultConfiguration = std::nullopt,
                     QStringList available = {}, QStringList action = {})
{
    return {QString::fromUtf8(name), QString::fromUtf8(name), std::nullopt, false, QStringLiteral("Apps"),
            defaultConfiguration, action, available};
}

static QStringList argumentValues(const QList<Model::ArgumentEntry> &entries)
{
    QStringList values;
    for (const auto &entry : entries)
        values.append(entry.value);
    return values;
}

// A project folder and its shared configuration file.
class BuildSettingsModel : public ::testing::Test
{
protected:
    QString configPath() const { return m_root.filePath(QStringLiteral(".kestrune/config.json")); }
    bool configExists() const { return QFileInfo::exists(configPath()); }
    void writeConfig(const char *json) const { test::writeFile(configPath(), json); }
    QJsonObject savedConfig() const { return QJsonDocument::fromJson(test::readFile(configPath())).object(); }
    ProjectConfigStore store() const { return ProjectConfigStore(m_root.path()); }
    // Lets a repopulation's guard lapse.
    static void waitOutGuard() { test::processEventsFor(Model::reloadGuardMs + 20); }
    static void waitForAutoSave() { test::processEventsFor(Model::autoSaveDelayMs + 40); }

private:
    QTemporaryDir m_root;
};

TEST_F(BuildSettingsModel, FiltersByNameOnly)
{
    QList<Scheme> schemes{scheme("MyApp"), scheme("AppTests"), scheme("Widget")};
    schemes[2].id = QStringLiteral("app-widget");
    schemes[2].category = QStringLiteral("app");
    Model model(store(), schemes);
    model.setFilter(QStringLiteral("  APP \n"));
    QStringList names;
    for (const Scheme &s : model.filteredSchemes())
        names.append(s.name);
    EXPECT_EQ(names, (QStringList{"MyApp", "AppTests"}));
    model.setFilter(QStringLiteral(" \n\t"));
    EXPECT_EQ(model.filteredSchemes(), schemes);
}

TEST_F(BuildSettingsModel, ConfigurationOptions)
{
    Model model(store(), {scheme("A", std::nullopt, {" Debug", "Release", "Debug", " "}),
                          scheme("B", std::nullopt, {}, {"Profile"}), scheme("C")});
    const QStringList workspace{"Debug", "Release"};
    struct Case { const char *selection; const char *configuration; QStringList options; };
    const Case cases[] = {
        {"A", "Beta", {"Beta", "Debug", "Release"}},
        {"A", " Release ", {"Debug", "Release"}},
        {"B", "", {"Profile"}},
        {"C", "", {"Debug", "Release"}},
        {"__kestrune.allSchemes", "Staging", {"Staging", "Debug", "Release"}},
    };
    for (const Case &c : cases) {
        model.setSelectionID(QString::fromUtf8(c.selection));
        model.setConfiguration(QString::fromUtf8(c.configuration));
        EXPECT_EQ(model.configurationOptions(workspace), c.options) << c.selection << ' ' << c.configuration;
    }
}

TEST_F(BuildSettingsModel, ShowsStoredOrDefaultConfigurationPerScope)
{
    writeConfig(R"({"configuration":"Release","appLaunch":{"args":["-g"],"env":{"B":"2","A":"1"}},)"
                R"("schemes":{"Empty":{"configuration":""},"Bare":{"appLaunch":{"args":["-s"]}}}})");
    Model model(store(), {scheme("Empty", QStringLiteral("Debug")), scheme("Bare", QStringLiteral("Debug")),
                          scheme("Missing", QStringLiteral("Debug"))});
    EXPECT_EQ(model.configuration(), QStringLiteral("Debug")) << "before loading, the default";
    model.reload();
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    struct Case { const char *selection; const char *configuration; QStringList arguments; };
    const Case cases[] = {
        {"Empty", "Debug", {}},       // "" falls to the scheme default, not the project value
        {"Bare", "Release", {"-s"}},  // no configuration of its own: the project-wide one
        {"Missing", "Release", {}},
        {"__kestrune.allSchemes", "Release", {"-g"}},
    };
    for (const Case &c : cases) {
        model.setSelectionID(QString::fromUtf8(c.selection));
        EXPECT_EQ(model.configuration(), QString::fromUtf8(c.configuration)) << c.selection;
        EXPECT_EQ(argumentValues(model.launchArguments()), c.arguments) << c.selection;
    }
    EXPECT_EQ(model.globalLaunchArguments(), QStringList{"-g"});
    EXPECT_EQ(model.globalLaunchEnvironment(), (QList<std::pair<QString, QString>>{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(model.launchEnvironment().size(), 2);
    EXPECT_EQ(model.launchEnvironment().first().name, QStringLiteral("A"));
}

TEST_F(BuildSettingsModel, ReloadWithoutFilesWritesNothing)
{
    Model model(store(), {scheme("App", QStringLiteral("Debug"))});
    model.reload();
    EXPECT_EQ(model.configuration(), QStringLiteral("Debug"));
    EXPECT_TRUE(model.launchArguments().isEmpty());
    EXPECT_TRUE(model.projectBuildArguments().isEmpty());
    test::processEventsFor(Model::reloadGuardMs + Model::autoSaveDelayMs);
    EXPECT_FALSE(configExists());
    EXPECT_EQ(model.projectConfig(), ProjectConfig());
}

TEST_F(BuildSettingsModel, FirstSavedChangeStoresTheShownDefault)
{
    Model model(store(), {scheme("App", QStringLiteral("Debug"))});
    model.reload();
    waitOutGuard();
    model.appendLaunchArgument();
    EXPECT_FALSE(configExists()) << "nothing before the delay";
    waitForAutoSave();
    EXPECT_EQ(savedConfig(), test::jsonObject(R"({"version":1,"schemes":{"App":{"configuration":"Debug"}}})"));
}

TEST_F(BuildSettingsModel, KeystrokesWithinTheDelayGiveOneWrite)
{
    Model model(store(), {scheme("App")});
    model.reload();
    waitOutGuard();
    model.appendLaunchArgument();
    const QUuid id = model.launchArguments().first().id;

    // 50 keystrokes 50 ms apart: the file must not appear until 150 ms after the last one.
    QString typed;
    int keystrokes = 0;
    bool writtenEarly = false;
    QTimer typing;
    typing.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    QObject::connect(&typing, &QTimer::timeout, &loop, [&] {
        writtenEarly = writtenEarly || configExists();
        if (keystrokes == 50) {
            typing.stop();
            loop.quit();
            return;
        }
        typed += QChar(u'a' + keystrokes % 26);
        model.updateLaunchArgument(id, typed);
        ++keystrokes;
    });
    typing.start(50);
    loop.exec();
    EXPECT_FALSE(writtenEarly);
    waitForAutoSave();
    const QJsonObject launch{{"args", QJsonArray{typed}}, {"env", QJsonObject()}};
    EXPECT_EQ(savedConfig().value("schemes").toObject().value("App").toObject(), QJsonObject({{"appLaunch", launch}}));
}

TEST_F(BuildSettingsModel, EditInsideTheGuardWaitsForTheNextChange)
{
    Model model(store(), {scheme("App"), scheme("Other")});
    model.reload();
    waitOutGuard();
    model.setSelectionID(QStringLiteral("Other")); // a repopulation: guarded for 200 ms
    test::processEventsFor(20);
    model.setConfiguration(QStringLiteral("Beta")); // its delay ends inside the guard
    waitForAutoSave();
    waitOutGuard();
    EXPECT_FALSE(configExists());
    EXPECT_EQ(model.configuration(), QStringLiteral("Beta")) << "the buffer keeps the edit";

    model.appendLaunchArgument();
    model.updateLaunchArgument(model.launchArguments().first().id, QStringLiteral("-v"));
    waitForAutoSave();
    EXPECT_EQ(savedConfig().value("schemes").toObject(),
              test::jsonObject(R"({"Other":{"configuration":"Beta","appLaunch":{"args":["-v"],"env":{}}}})"));
}

TEST_F(BuildSettingsModel, UnchangedUpdatesRaiseNoSignalAndNoSave)
{
    Model model(store(), {scheme("App")});
    model.reload();
    model.appendLaunchArgument();
    const QUuid id = model.launchArguments().first().id;
    model.updateLaunchArgument(id, QStringLiteral("-a"));
    model.persist();
    ASSERT_TRUE(configExists());
    QFile::remove(configPath());
    waitOutGuard();

    int changes = 0;
    QObject::connect(&model, &Model::launchArgumentsChanged, [&changes] { ++changes; });
    model.updateLaunchArgument(id, QStringLiteral("-a"));
    model.updateLaunchArgument(QUuid::createUuid(), QStringLiteral("-b"));
    model.updateLaunchEnvironmentName(QUuid::createUuid(), QStringLiteral("X"));
    EXPECT_EQ(changes, 0);
    waitForAutoSave();
    EXPECT_FALSE(configExists());

    model.removeLaunchArgument(QUuid::createUuid());
    EXPECT_EQ(changes, 1) << "a remove always signals";
}

TEST_F(BuildSettingsModel, BuffersWriteBackPerScope)
{
    writeConfig(R"({"workspace":"App.xcworkspace","version":4,"schemes":{"Keep":{"configuration":"Release"}}})");
    Model model(store(), {scheme("App"), scheme("Keep")});
    model.reload();

    // Arguments keep blanks but drop empty rows; environment rows without a name are dropped
    // and a later name wins.
    model.setSelectionID(Model::allSchemesSelectionID());
    model.setConfiguration(QStringLiteral("  Release \n"));
    for (const char *value : {"-a", "", " "}) {
        model.appendLaunchArgument();
        model.updateLaunchArgument(model.launchArguments().last().id, QString::fromUtf8(value));
    }
    for (auto [name, value] : {std::pair{"A", "1"}, std::pair{"", "x"}, std::pair{"A", "2"}}) {
        model.appendLaunchEnvironmentEntry();
        model.updateLaunchEnvironmentName(model.launchEnvironment().last().id, QString::fromUtf8(name));
        model.updateLaunchEnvironmentValue(model.launchEnvironment().last().id, QString::fromUtf8(value));
    }
    model.appendProjectBuildEnvironmentEntry();
    model.updateProjectBuildEnvironmentName(model.projectBuildEnvironment().last().id, QStringLiteral("CI"));
    model.persist();
    EXPECT_EQ(savedConfig(), test::jsonObject(
        R"({"version":4,"workspace":"App.xcworkspace","configuration":"Release",)"
        R"("appLaunch":{"args":["-a"," "],"env":{"A":"2"}},"xcodebuild":{"args":[],"env":{"CI":""}},)"
        R"("schemes":{"Keep":{"configuration":"Release"}}})"));

    model.setConfiguration(QStringLiteral(" \n"));
    model.removeProjectBuildEnvironmentEntry(model.projectBuildEnvironment().last().id);
    model.persist();
    EXPECT_EQ(model.projectConfig().configuration, std::nullopt);
    EXPECT_EQ(model.projectConfig().xcodebuild, std::nullopt);

    // Clearing a scheme's only entry removes it, and the map with it.
    model.setSelectionID(QStringLiteral("Keep"));
    EXPECT_EQ(model.configuration(), QStringLiteral("Release"));
    model.setConfiguration(QString());
    model.persist();
    EXPECT_EQ(model.projectConfig().schemes, std::nullopt);
    EXPECT_FALSE(savedConfig().contains("schemes"));
    EXPECT_EQ(model.projectConfig().workspace, QStringLiteral("App.xcworkspace"));
    EXPECT_EQ(model.projectConfig().version, 4);
}

TEST_F(BuildSettingsModel, StaleSelectionAndSchemeListChanges)
{
    Model model(store(), {scheme("App", QStringLiteral("Debug")), scheme("Old")});
    model.reload();
    model.setSelectionID(QStringLiteral("Old"));
    model.updateSchemes({scheme("App", QStringLiteral("Debug")), scheme("Old")});
    EXPECT_EQ(model.selectionID(), QStringLiteral("Old"));

    // A selection naming an unlisted scheme shows the first scheme but writes under its own id.
    model.setSelectionID(QStringLiteral("Gone"));
    EXPECT_EQ(model.selectedScheme()->id, QStringLiteral("App"));
    EXPECT_EQ(model.configuration(), QStringLiteral("Debug"));
    model.persist();
    EXPECT_TRUE(model.projectConfig().schemeConfig(QStringLiteral("Gone")));
    model.updateSchemes({scheme("App", QStringLiteral("Debug"))});
    EXPECT_EQ(model.selectionID(), QStringLiteral("App"));

    // A new default configuration repopulates only when nothing is stored for the scheme.
    model.setSelectionID(QStringLiteral("App"));
    model.updateSchemes({scheme("App", QStringLiteral("Profile"))});
    EXPECT_EQ(model.configuration(), QStringLiteral("Profile"));

    model.updateSchemes({});
    EXPECT_EQ(model.selectionID(), std::nullopt);
    EXPECT_EQ(model.selectedScheme(), std::nullopt);

    model.setSelectionID(Model::allSchemesSelectionID());
    model.updateSchemes({scheme("New")});
    EXPECT_EQ(model.selectionID(), Model::allSchemesSelectionID());
}

TEST_F(BuildSettingsModel, WithoutSchemesOnlyThePassThroughIsStored)
{
    Model model(store(), {});
    model.reload();
    EXPECT_EQ(model.selectionID(), std::nullopt);
    model.setConfiguration(QStringLiteral("Release"));
    model.appendLaunchArgument();
    model.updateLaunchArgument(model.launchArguments().first().id, QStringLiteral("-x"));
    model.appendProjectBuildArgument();
    model.updateProjectBuildArgument(model.projectBuildArguments().first().id, QStringLiteral("-quiet"));
    model.persist();
    EXPECT_EQ(savedConfig(), test::jsonObject(R"({"version":1,"xcodebuild":{"args":["-quiet"],"env":{}}})"));
}

TEST_F(BuildSettingsModel, LoadAndSaveFailuresShowTheStoreError)
{
    writeConfig(R"({"configuration":"Release"})");
    Model model(store(), {scheme("App")});
    model.reload();
    ASSERT_EQ(model.projectConfig().configuration, QStringLiteral("Release"));

    writeConfig(R"({"version":"x"})");
    int loading = 0;
    QObject::connect(&model, &Model::isLoadingChanged, [&loading] { ++loading; });
    model.reload();
    EXPECT_EQ(loading, 2);
    EXPECT_FALSE(model.isLoading());
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Could not parse project config at ") + configPath()))
        << model.errorMessage()->toStdString();
    EXPECT_EQ(model.projectConfig().configuration, QStringLiteral("Release")) << "kept from before";
    EXPECT_EQ(model.configuration(), QStringLiteral("Release"));

    // The damaged file is not replaced; the edit stays in the model for the next save.
    model.setConfiguration(QStringLiteral("Debug"));
    model.persist();
    EXPECT_EQ(test::readFile(configPath()), R"({"version":"x"})");
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(model.projectConfig().schemeConfig(QStringLiteral("App"))->configuration, QStringLiteral("Debug"));

    QFile::remove(configPath());
    model.persist();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(savedConfig().value("schemes").toObject().value("App").toObject().value("configuration"), "Debug");
}

TEST_F(BuildSettingsModel, SetStoresLoadsTheNewProject)
{
    QTemporaryDir other;
    test::writeFile(other.filePath(QStringLiteral(".kestrune/config.json")), R"({"configuration":"Other"})");
    Model model(store(), {scheme("App")});
    model.setStores(ProjectConfigStore(other.path()));
    EXPECT_EQ(model.store().projectRoot(), other.path());
    EXPECT_EQ(model.configuration(), QStringLiteral("Other"));
}
