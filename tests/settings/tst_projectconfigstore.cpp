#include "settings/buildsettingsfilestore.h"
#include "settings/projectconfigstore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace kestrune;

namespace kestrune {
static void PrintTo(const ProjectConfig &config, std::ostream *os)
{
    *os << QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact).toStdString();
}
} // namespace kestrune

// A temporary project root with helpers for the files of its ".kestrune" folder.
class ProjectFolder : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_root.filePath(QStringLiteral(".kestrune/") + QLatin1String(name)); }
    void write(const char *name, const QByteArray &contents) const { test::writeFile(path(name), contents); }
    QByteArray contents(const char *name) const { return test::readFile(path(name)); }
    bool exists(const char *name) const { return QFileInfo::exists(path(name)); }
    QString loadError() const
    {
        const auto loaded = store().load();
        return loaded ? QString() : description(loaded.error());
    }
    ProjectConfig loaded() const
    {
        const auto config = store().load();
        EXPECT_TRUE(config) << (config ? std::string() : description(config.error()).toStdString());
        return config.value_or(ProjectConfig());
    }
    ProjectConfigStore store() const { return ProjectConfigStore(m_root.path()); }
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

static ProjectConfig fullConfig()
{
    ProjectConfig config;
    config.version = 2;
    config.workspace = QStringLiteral("App.xcworkspace");
    config.configuration = QStringLiteral("Debug");
    config.schemes = QMap<QString, SchemeConfig>{
        {QStringLiteral("App"), SchemeConfig{QStringLiteral(""), AppLaunchConfig{{"-b"}, {{"Y", "2"}}}}},
        {QStringLiteral("Tests"), SchemeConfig{}},
    };
    config.appLaunch = AppLaunchConfig{{"-a"}, {{"X", "1"}, {"Y", "1"}}};
    config.xcodebuild = XcodebuildPassthrough{{"-quiet"}, {}};
    return config;
}

TEST_F(ProjectFolder, MissingFolderLoadsTheEmptyConfigurationAndCreatesNothing)
{
    EXPECT_EQ(loaded(), ProjectConfig());
    EXPECT_EQ(loaded().version, 1);
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/.kestrune")));
}

TEST_F(ProjectFolder, SharedFileDecoding)
{
    struct Case { const char *json; std::optional<qint64> version; };
    const Case cases[] = {
        {"{}", 1},
        {R"({"version":3})", 3},
        {R"({"version":-7,"unknown":{"a":1}})", -7},
        {R"({"version":null,"workspace":null})", 1},
        {R"({"version":"3"})", std::nullopt},
        {R"({"version":1.5})", std::nullopt},
        {R"({"schemes":{"App":{"appLaunch":{"args":"-a"}}}})", std::nullopt},
        {R"({"appLaunch":{"env":{"A":1}}})", std::nullopt},
        {R"({"schemes":[]})", std::nullopt},
        {"[]", std::nullopt},
        {"{", std::nullopt},
    };
    const QString prefix = QStringLiteral("Could not parse project config at ") + path("config.json") + QStringLiteral(": ");
    for (const Case &c : cases) {
        write("config.json", c.json);
        if (c.version) {
            EXPECT_EQ(loaded().version, *c.version) << c.json;
        } else {
            EXPECT_TRUE(loadError().startsWith(prefix)) << c.json << " gave " << loadError().toStdString();
        }
    }
}

TEST_F(ProjectFolder, ValidLocalFileIsTakenWhole)
{
    write("config.json", R"({"version":5,"configuration":"Release"})");
    write("schemes.json", R"({"version":1,"schemes":{"Legacy":{"configuration":"Beta"}}})");
    write("app-launch-settings.json", R"({"args":["-x"]})");
    write("build-settings.json", R"({"args":["-y"]})");
    write("config.local.json", R"({"workspace":"Local.xcworkspace"})");
    ProjectConfig expected;
    expected.workspace = QStringLiteral("Local.xcworkspace");
    EXPECT_EQ(loaded(), expected);
}

// A damaged local file is reported, and saving never replaces or removes it, since every save
// goes to it while it exists.
TEST_F(ProjectFolder, DamagedLocalFileIsReportedAndNeverOverwritten)
{
    write("config.json", R"({"configuration":"Release"})");
    write("config.local.json", R"({"configuration": oops)");
    EXPECT_TRUE(loadError().startsWith(QStringLiteral("Could not parse project config at ") + path("config.local.json") + u": "))
        << loadError().toStdString();

    ProjectConfig edited;
    edited.configuration = QStringLiteral("Debug");
    for (const ProjectConfig &config : {edited, ProjectConfig()}) {
        const auto saved = store().save(config);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, ProjectConfigStoreError::Kind::decodeFailed);
        EXPECT_EQ(saved.error().path, path("config.local.json"));
        EXPECT_EQ(contents("config.local.json"), R"({"configuration": oops)");
    }
    EXPECT_EQ(contents("config.json"), R"({"configuration":"Release"})");

    // Repaired by the user, it saves again.
    write("config.local.json", "{}");
    EXPECT_TRUE(store().save(edited));
    EXPECT_EQ(loaded(), edited);
}

TEST_F(ProjectFolder, DamagedSharedFileIsNeverOverwrittenEither)
{
    write("config.json", R"({"version":"one"})");
    ProjectConfig edited;
    edited.configuration = QStringLiteral("Debug");
    const auto saved = store().save(edited);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ProjectConfigStoreError::Kind::decodeFailed);
    EXPECT_EQ(contents("config.json"), R"({"version":"one"})");
}

TEST_F(ProjectFolder, UnreadableOrOversizedFilesFailWithTheirPath)
{
    QDir().mkpath(path("config.local.json")); // a folder of that name
    EXPECT_TRUE(loadError().startsWith(QStringLiteral("Could not read project config at ") + path("config.local.json") + u": "))
        << loadError().toStdString();
    QDir().rmdir(path("config.local.json"));

    write("config.json", QByteArray(9 * 1024 * 1024, ' ') + "{}");
    EXPECT_TRUE(loadError().startsWith(QStringLiteral("Could not read project config at ") + path("config.json") + u": "))
        << loadError().toStdString();
}

TEST_F(ProjectFolder, SavesSortedPrettyJsonToTheRightFile)
{
    ASSERT_TRUE(store().save(fullConfig()));
    const QByteArray written = contents("config.json");
    EXPECT_TRUE(written.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(object.keys(), (QStringList{"appLaunch", "configuration", "schemes", "version", "workspace", "xcodebuild"}));
    EXPECT_LT(written.indexOf("\"appLaunch\""), written.indexOf("\"configuration\""));
    EXPECT_LT(written.indexOf("\"version\""), written.indexOf("\"workspace\""));
    EXPECT_EQ(object.value("xcodebuild").toObject(), test::jsonObject(R"({"args":["-quiet"],"env":{}})"));
    EXPECT_EQ(object.value("schemes").toObject().value("Tests").toObject(), QJsonObject());
    EXPECT_EQ(loaded(), fullConfig());

    ProjectConfig versionOnly;
    versionOnly.version = 9;
    ASSERT_TRUE(store().save(versionOnly));
    EXPECT_FALSE(exists("config.json"));
    EXPECT_TRUE(store().save(versionOnly)) << "nothing to remove";
    EXPECT_FALSE(exists("config.json"));

    // A present but empty scheme map and empty launch settings count as nothing to keep.
    ProjectConfig emptyParts;
    emptyParts.schemes = QMap<QString, SchemeConfig>();
    emptyParts.appLaunch = AppLaunchConfig();
    ASSERT_TRUE(store().save(emptyParts));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/.kestrune/config.json")));

    // While a local file exists, only it is written or removed.
    write("config.json", R"({"configuration":"Shared"})");
    write("config.local.json", "{}");
    ASSERT_TRUE(store().save(fullConfig()));
    EXPECT_EQ(contents("config.json"), R"({"configuration":"Shared"})");
    EXPECT_EQ(loaded(), fullConfig());
    ASSERT_TRUE(store().save(versionOnly));
    EXPECT_FALSE(exists("config.local.json"));
    EXPECT_EQ(contents("config.json"), R"({"configuration":"Shared"})");
}

TEST_F(ProjectFolder, SaveFailuresNameThePath)
{
    test::writeFile(root() + QStringLiteral("/.kestrune"), "a file, not a folder");
    ProjectConfig config;
    config.workspace = QStringLiteral("App.xcodeproj");
    const auto saved = store().save(config);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ProjectConfigStoreError::Kind::directoryCreateFailed);
    EXPECT_TRUE(saved.error().description().startsWith(
        QStringLiteral("Could not create directory at ") + root() + QStringLiteral("/.kestrune: ")))
        << saved.error().description().toStdString();
}

TEST_F(ProjectFolder, LegacySchemesFillGapsPerScheme)
{
    write("config.json", R"({"schemes":{"App":{"configuration":"Release"},"Tests":{"appLaunch":{"args":["-t"]}}}})");
    write("schemes.json", R"({"version":1,"schemes":{)"
                          R"("App":{"configuration":"Debug","appLaunch":{"args":["-legacy"]}},)"
                          R"("Tests":{"configuration":"Debug","appLaunch":{"args":["-legacy"]}},)"
                          R"("Old":{"configuration":"Beta","xcodebuild":{"args":["-dropped"]}}}})");
    const ProjectConfig config = loaded();
    EXPECT_EQ(config.schemeConfig(QStringLiteral("App")),
              (SchemeConfig{QStringLiteral("Release"), AppLaunchConfig{{"-legacy"}, {}}}));
    EXPECT_EQ(config.schemeConfig(QStringLiteral("Tests")),
              (SchemeConfig{QStringLiteral("Debug"), AppLaunchConfig{{"-t"}, {}}}));
    EXPECT_EQ(config.schemeConfig(QStringLiteral("Old")), (SchemeConfig{QStringLiteral("Beta"), std::nullopt}));
    EXPECT_EQ(config.xcodebuild, std::nullopt);

    write("schemes.json", R"({"schemes":{}})");
    EXPECT_EQ(loadError(), QStringLiteral("Could not parse project config at ") + path("schemes.json")
                               + QStringLiteral(": version: No value associated with key"));
    write("schemes.json", R"({"version":1})");
    EXPECT_TRUE(loadError().startsWith(QStringLiteral("Could not parse project config at ") + path("schemes.json")));
    write("schemes.json", R"({"version":1,"schemes":{"A":{"xcodebuild":{"args":[1]}}}})");
    EXPECT_TRUE(loadError().startsWith(QStringLiteral("Could not parse project config at ") + path("schemes.json")));
}

TEST_F(ProjectFolder, LegacyLaunchAndBuildFilesAreFallbacks)
{
    write("app-launch-settings.json", R"({"args":["-only"]})");
    write("build-settings.json", "{}");
    ProjectConfig config = loaded();
    EXPECT_EQ(config.appLaunch, (AppLaunchConfig{{"-only"}, {}}));
    EXPECT_EQ(config.xcodebuild, std::nullopt) << "an empty legacy value is ignored";

    write("config.json", R"({"appLaunch":{"args":[]},"xcodebuild":{"env":{"A":"1"}}})");
    write("build-settings.json", R"({"args":["-legacy"]})");
    config = loaded();
    EXPECT_EQ(config.appLaunch, AppLaunchConfig()) << "present, even empty, wins";
    EXPECT_EQ(config.xcodebuild, (XcodebuildPassthrough{{}, {{"A", "1"}}}));

    write("build-settings.json", R"({"args":"-wrong"})");
    EXPECT_TRUE(loadError().startsWith(QStringLiteral("Could not parse build settings at ") + path("build-settings.json") + u": "))
        << loadError().toStdString();
}

TEST_F(ProjectFolder, BuildSettingsFileStoreWritesEvenEmptyValues)
{
    const BuildSettingsFileStore legacy(root());
    ASSERT_TRUE(legacy.saveAppLaunchConfig(AppLaunchConfig()));
    EXPECT_EQ(QJsonDocument::fromJson(contents("app-launch-settings.json")).object(),
              test::jsonObject(R"({"args":[],"env":{}})"));
    ASSERT_TRUE(legacy.saveXcodebuildPassthrough(XcodebuildPassthrough{{"-a"}, {{"B", ""}}}));
    EXPECT_EQ(legacy.loadXcodebuildPassthrough(), (XcodebuildPassthrough{{"-a"}, {{"B", ""}}}));
    ASSERT_TRUE(legacy.removeAppLaunchConfigIfPresent());
    ASSERT_TRUE(legacy.removeAppLaunchConfigIfPresent());
    EXPECT_FALSE(exists("app-launch-settings.json"));
    EXPECT_EQ(legacy.loadAppLaunchConfig(), AppLaunchConfig());

    write("schemes.json", "{}");
    ASSERT_TRUE(store().removeLegacySchemesFileIfPresent());
    EXPECT_FALSE(exists("schemes.json"));
}

TEST(ProjectConfig, EffectiveValuesJoinProjectAndScheme)
{
    const ProjectConfig config = fullConfig();
    EXPECT_EQ(config.effectiveAppLaunch(QStringLiteral("App")),
              (AppLaunchConfig{{"-a", "-b"}, {{"X", "1"}, {"Y", "2"}}}));
    EXPECT_EQ(config.effectiveAppLaunch(QStringLiteral("Tests")), config.appLaunch);
    EXPECT_EQ(config.effectiveConfiguration(QStringLiteral("App")), QString()) << "the empty string is kept";
    EXPECT_EQ(config.effectiveConfiguration(QStringLiteral("Tests")), QStringLiteral("Debug"));
    EXPECT_EQ(config.effectiveConfiguration(QStringLiteral("Unknown")), QStringLiteral("Debug"));
    EXPECT_EQ(config.effectiveXcodebuild(), config.xcodebuild);

    ProjectConfig schemeOnly;
    schemeOnly.schemes = QMap<QString, SchemeConfig>{{QStringLiteral("App"), SchemeConfig{std::nullopt, AppLaunchConfig{{"-s"}, {}}}}};
    EXPECT_EQ(schemeOnly.effectiveAppLaunch(QStringLiteral("App")), (AppLaunchConfig{{"-s"}, {}}));
    EXPECT_EQ(schemeOnly.effectiveAppLaunch(QStringLiteral("Other")), std::nullopt);
    EXPECT_EQ(schemeOnly.effectiveConfiguration(QStringLiteral("App")), std::nullopt);

    EXPECT_TRUE(SchemeConfig{}.isEmpty());
    EXPECT_TRUE((SchemeConfig{std::nullopt, AppLaunchConfig()}).isEmpty());
    EXPECT_FALSE((SchemeConfig{QString(), std::nullopt}).isEmpty());
}
