#include "core/cliconfig.h"
#include "core/graphemes.h"
#include "core/kestrunecommandorigin.h"
#include "core/kestrunedataroot.h"
#include "core/kestruneenvironmentkey.h"
#include "core/kestruneeventsocketlocation.h"
#include "core/remoteurls.h"
#include "support/testsupport.h"

#include <QDir>

using namespace kestrune;

static QProcessEnvironment environmentWith(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : values)
        environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return environment;
}

// Sets a process variable for one test and restores the previous state.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const char *value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

TEST(DataRoot, FollowsOverridesInOrder)
{
    const QString home = QStringLiteral("/home/alice");
    EXPECT_EQ(KestruneDataRoot::directory(home, {}), "/home/alice/.kestrune");
    EXPECT_EQ(KestruneDataRoot::directory(home, environmentWith({{"KESTRUNE_DATA_DIR", "  /tmp/k \n"}})),
              "/tmp/k");
    EXPECT_EQ(KestruneDataRoot::directory(home, environmentWith({{"KESTRUNE_DATA_DIR", " \n "},
                                                                 {"KESTRUNE_CONFIG_DIR", "/tmp/c"}})),
              "/tmp/c");
    EXPECT_EQ(KestruneDataRoot::directory(home, environmentWith({{"KESTRUNE_DATA_DIR", "/tmp/d"},
                                                                 {"KESTRUNE_CONFIG_DIR", "/tmp/c"}})),
              "/tmp/d");
    EXPECT_EQ(KestruneDataRoot::directory(home, environmentWith({{"KESTRUNE_DATA_DIR", "~/data"}})),
              "~/data");
}

TEST(DataRoot, ConfigDirectoryMovesOnlyTheRoot)
{
    const auto environment = environmentWith({{"KESTRUNE_CONFIG_DIR", "/tmp/c"}});
    EXPECT_EQ(KestruneDataRoot::applicationSupportDirectory(QStringLiteral("/xdg/data"), environment),
              "/xdg/data/Kestrune");
    EXPECT_EQ(KestruneDataRoot::qualified(QStringLiteral("suite"), environment), "suite");

    const auto overridden = environmentWith({{"KESTRUNE_DATA_DIR", "/x"}});
    EXPECT_EQ(KestruneDataRoot::applicationSupportDirectory(QStringLiteral("/xdg/data"), overridden),
              "/x/support");
    EXPECT_EQ(KestruneDataRoot::qualified(QStringLiteral("com.maplebrook.kestrune.github"), overridden),
              "com.maplebrook.kestrune.github.debug");
    EXPECT_EQ(KestruneDataRoot::qualified(QStringLiteral("s"), environmentWith({{"KESTRUNE_DATA_DIR", "  "}})),
              "s");
}

TEST(DataRoot, ProcessEnvironmentAppliesOnlyToTheRealHome)
{
    ScopedVariable dataDir("KESTRUNE_DATA_DIR", "/tmp/override");
    EXPECT_EQ(KestruneDataRoot::directory(QStringLiteral("/somewhere/else")), "/somewhere/else/.kestrune");
    EXPECT_EQ(KestruneDataRoot::directory(QDir::homePath()), "/tmp/override");
    EXPECT_EQ(KestruneDataRoot::directory(QDir::homePath() + QStringLiteral("/")), "/tmp/override");
    EXPECT_EQ(KestruneDataRoot::directory(QDir::homePath() + QStringLiteral("/./")), "/tmp/override");
    EXPECT_EQ(KestruneDataRoot::directory(), "/tmp/override");
    EXPECT_EQ(CLIConfig::sharedDefaultsSuiteName(), "net.kestrune.macos.debug");
}

TEST(DataRoot, ApplicationSupportDefaultsToXdgDataHome)
{
    EXPECT_EQ(KestruneDataRoot::applicationSupportDirectory(),
              QDir::homePath() + QStringLiteral("/.local/share/Kestrune"));
}

TEST(DataRoot, IsolatedRootOnlyForDebugBundles)
{
    EXPECT_EQ(KestruneDataRoot::isolatedRoot(QStringLiteral("net.kestrune.macos.debug"), QStringLiteral("/h")),
              std::optional<QString>(QStringLiteral("/h/.kestrune-debug")));
    EXPECT_EQ(KestruneDataRoot::isolatedRoot(QStringLiteral("net.kestrune.macos.Debug"), QStringLiteral("/h")),
              std::nullopt);
    EXPECT_EQ(KestruneDataRoot::isolatedRoot(QStringLiteral("net.kestrune.macos"), QStringLiteral("/h")),
              std::nullopt);
    EXPECT_EQ(KestruneDataRoot::isolatedRoot(std::nullopt, QStringLiteral("/h")), std::nullopt);
}

TEST(EventSocketLocation, ResolvesUntrimmedOverride)
{
    const QString canonical = QDir::homePath() + QStringLiteral("/.kestrune/runtime/events.sock");
    EXPECT_EQ(KestruneEventSocketLocation::canonicalSocketURL(), canonical);
    EXPECT_EQ(KestruneEventSocketLocation::resolvedSocketURL({}), canonical);
    EXPECT_EQ(KestruneEventSocketLocation::resolvedSocketURL(environmentWith({{"KESTRUNE_EVENT_SOCKET", ""}})),
              canonical);
    EXPECT_EQ(KestruneEventSocketLocation::resolvedSocketURL(
                  environmentWith({{"KESTRUNE_EVENT_SOCKET", "/tmp/e.sock"}})),
              "/tmp/e.sock");
    EXPECT_EQ(KestruneEventSocketLocation::resolvedSocketURL(
                  environmentWith({{"KESTRUNE_EVENT_SOCKET", " /tmp/e.sock"}})),
              " /tmp/e.sock");
    // The socket never follows the data root.
    EXPECT_EQ(KestruneEventSocketLocation::resolvedSocketURL(environmentWith({{"KESTRUNE_DATA_DIR", "/x"}})),
              canonical);
}

TEST(EnvironmentKey, ListsAllSevenInOrder)
{
    EXPECT_EQ(KestruneEnvironmentKey::allKeys(),
              QStringList({"KESTRUNE_COMMAND_ORIGIN", "KESTRUNE_COMMAND_OWNER_PID", "KESTRUNE_PROJECT_ID",
                           "KESTRUNE_MCP_URL", "KESTRUNE_EVENT_SOCKET", "KESTRUNE_DATA_DIR",
                           "KESTRUNE_CONFIG_DIR"}));
}

TEST(CommandOrigin, LenientAndStrictParsing)
{
    using O = KestruneCommandOrigin;
    const std::vector<std::pair<std::optional<QString>, std::optional<O>>> cases{
        {QStringLiteral(" CLI\n"), O::thirdParty}, {QStringLiteral("Third_Party"), O::thirdParty},
        {QStringLiteral("MACOS_APP"), O::macosApp}, {QStringLiteral("agent"), O::agent},
        {QStringLiteral(""), std::nullopt},         {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("app"), std::nullopt},      {std::nullopt, std::nullopt},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(commandOriginFromWireValue(input), expected) << input.value_or(QStringLiteral("<none>")).toStdString();

    EXPECT_EQ(fromRawValue<O>(u"macos_app"), O::macosApp);
    EXPECT_EQ(fromRawValue<O>(u"cli"), std::nullopt);
    EXPECT_EQ(fromRawValue<O>(u"Agent"), std::nullopt);
    EXPECT_EQ(toRawValue(O::thirdParty), "third_party");
}

TEST(CLIConfig, SuiteNameFollowsDataDirectory)
{
    EXPECT_EQ(CLIConfig::resolveSuiteName(std::nullopt), "net.kestrune.macos");
    EXPECT_EQ(CLIConfig::resolveSuiteName(QStringLiteral("")), "net.kestrune.macos");
    EXPECT_EQ(CLIConfig::resolveSuiteName(QStringLiteral("  \n")), "net.kestrune.macos");
    EXPECT_EQ(CLIConfig::resolveSuiteName(QStringLiteral("/tmp/x")), "net.kestrune.macos.debug");
    EXPECT_EQ(CLIConfig::sharedDefaultsSuiteName(), "net.kestrune.macos");
    ScopedVariable blank("KESTRUNE_DATA_DIR", " \n");
    EXPECT_EQ(CLIConfig::sharedDefaultsSuiteName(), "net.kestrune.macos");
}

TEST(BranchDisplayName, StripsThePrefixUnlessNothingRemains)
{
    const QString prefix = QStringLiteral("agent/");
    EXPECT_EQ(BranchDisplayName::strippingConfiguredPrefix(QStringLiteral("agent/fix-login"), prefix), "fix-login");
    EXPECT_EQ(BranchDisplayName::strippingConfiguredPrefix(QStringLiteral("agent/"), prefix), "agent/");
    EXPECT_EQ(BranchDisplayName::strippingConfiguredPrefix(QStringLiteral("main"), prefix), "main");
    EXPECT_EQ(BranchDisplayName::strippingConfiguredPrefix(QStringLiteral("agent/x"), QString()), "agent/x");
}

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(Graphemes::count(u""), 0);
    EXPECT_EQ(Graphemes::count(u"abc"), 3);
    EXPECT_EQ(Graphemes::count(u"e\u0301"), 1);                   // e + combining acute
    EXPECT_EQ(Graphemes::count(u"\U0001F468\u200D\U0001F469"), 1); // joined emoji
    EXPECT_EQ(Graphemes::droppingFirst(u"e\u0301x", 1), "x");
    EXPECT_EQ(Graphemes::prefix(u"e\u0301x", 1), QString::fromUtf16(u"e\u0301"));
    EXPECT_EQ(Graphemes::droppingFirst(u"ab", 5), "");
}

TEST(Graphemes, SuffixLooksOnlyAtTheEndButCountsWholeCharacters)
{
    const QString flag = QString::fromUtf16(u"\U0001F1EB\U0001F1F7"); // two regional indicators
    const QString joined = QString::fromUtf16(u"\U0001F468\u200D\U0001F469");
    const QString lines = QStringLiteral("line\n").repeated(1000);
    // The tail the finder looks at starts after the last line feed, never inside a flag pair.
    EXPECT_EQ(Graphemes::suffix(QString(lines + flag.repeated(101)), 3), flag.repeated(3));
    EXPECT_EQ(Graphemes::suffix(QString(lines + u'x' + flag.repeated(101)), 101), flag.repeated(101));
    EXPECT_EQ(Graphemes::suffix(QString(lines + joined.repeated(50)), 2), joined.repeated(2));
    EXPECT_EQ(Graphemes::suffix(u"e\u0301\r\nz", 2), QString::fromUtf16(u"\r\nz"));
    EXPECT_EQ(Graphemes::suffix(u"ab\nc", 10), "ab\nc");
    EXPECT_EQ(Graphemes::suffix(u"", 1), "");
}

TEST(RemoteURLs, AppcastIsUnderTheReleaseHost)
{
    EXPECT_EQ(RemoteURLs::macOSAppcast(), RemoteURLs::cdnBase().resolved(QUrl(QStringLiteral("releases/macos/appcast.xml"))));
    EXPECT_EQ(RemoteURLs::modelsCatalog().path(), "/models");
    EXPECT_EQ(RemoteURLs::gitHubAPI(), QUrl(QStringLiteral("https://api.github.com")));
}
