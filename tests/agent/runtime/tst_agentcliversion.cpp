#include "agent/runtime/agentcliversion.h"
#include "agent/runtime/agentexecutableregistry.h"
#include "support/testsupport.h"

using namespace kestrune;
using Id = AgentExecutableIdentifier;

TEST(AgentCLIVersion, ComparesNumbersThenTheHyphenSuffix)
{
    struct Case
    {
        const char *first;
        const char *second;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {"2.1", "2.1.0", std::strong_ordering::equal},
        {"2.1.4-beta", "2.1.4", std::strong_ordering::less},
        {"2.1.4", "2.1.4-beta", std::strong_ordering::greater},
        {"2.1.4-beta", "2.1.4-rc", std::strong_ordering::equal},
        {" v2.1.4\n", "V2.1.4", std::strong_ordering::equal},
        {"2.1.4beta", "2.1.4", std::strong_ordering::equal},
        {"2.1.1000", "2.1.323", std::strong_ordering::greater},
        {"latest", "0.0", std::strong_ordering::equal},
        {"2..1", ".2.1.", std::strong_ordering::equal},
        {"", "0.0.1", std::strong_ordering::less},
        {"2026.7.23", "2026.07.23", std::strong_ordering::equal},
        // A piece beyond 64 bits is left out and the next one moves up.
        {"99999999999999999999.1", "1", std::strong_ordering::equal},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            AgentCLIVersion::compare(QString::fromUtf8(c.first), QString::fromUtf8(c.second)),
            c.expected)
            << c.first << " vs " << c.second;
    }
}

TEST(AgentCLIVersionRequirements, JudgesInstalledVersionsAgainstTheMinimum)
{
    using Compliance = AgentCLIVersionCompliance;
    struct Case
    {
        Id tool;
        const char *installed;
        bool meets;
    };
    const Case cases[] = {
        {Id::claudeCode, "2.1.323", true},
        {Id::claudeCode, "2.1.322", false},
        {Id::claudeCode, "2.1.1000", true},
        {Id::cursor, "2026.07.23-e383d2b", true},
        {Id::cursor, "2026.07.23", true},
        {Id::cursor, "2026.07.23-other", true},
        {Id::cursor, "2026.07.22", false},
        {Id::cursor, "2026.7.23", true},
        {Id::codex, "0.147.0-alpha.2", false},
        {Id::codex, " v0.147.0 ", true},
        {Id::grok, "", false},
    };
    for (const Case &c : cases) {
        const QString installed = QString::fromUtf8(c.installed);
        const Compliance expected =
            c.meets
                ? Compliance::meetsMinimum()
                : Compliance::belowMinimum(
                    installed, AgentCLIVersionRequirements::requirement(c.tool).minimumVersion);
        EXPECT_EQ(AgentCLIVersionRequirements::compliance(installed, c.tool), expected)
            << c.installed;
    }
    EXPECT_EQ(AgentCLIVersionRequirements::compliance(QStringLiteral("2.1.322"), Id::claudeCode),
              Compliance::belowMinimum(QStringLiteral("2.1.322"), QStringLiteral("2.1.323")));
}

TEST(AgentCLIVersionRequirements, OffersTheMajorUpgradeBelowItsMajorVersion)
{
    const AgentCLIVersionRequirement &opencode =
        AgentCLIVersionRequirements::requirement(Id::opencode);
    EXPECT_EQ(opencode.updateCommandForInstalledVersion(QStringLiteral("1.9.3")),
              QStringLiteral("opencode upgrade --major"));
    EXPECT_EQ(opencode.updateCommandForInstalledVersion(QStringLiteral("2.0.0-beta")),
              QStringLiteral("opencode upgrade --major"));
    EXPECT_EQ(opencode.updateCommandForInstalledVersion(QStringLiteral("2.0.0")),
              QStringLiteral("opencode upgrade"));
    EXPECT_EQ(AgentCLIVersionRequirements::requirement(Id::claudeCode)
                  .updateCommandForInstalledVersion(QStringLiteral("0.1")),
              QStringLiteral("claude install latest"));
}

TEST(AgentExecutableRegistry, NamesEveryToolAndReadsVersions)
{
    EXPECT_EQ(fromRawValue<Id>(u"claudeCode"), Id::claudeCode);
    EXPECT_EQ(fromRawValue<Id>(u"claude"), std::nullopt);
    EXPECT_EQ(fromRawValue<Id>(u"ClaudeCode"), std::nullopt);
    EXPECT_EQ(AgentExecutableRegistry::descriptors().size(), 5);
    EXPECT_EQ(AgentExecutableRegistry::descriptor(Id::cursor).executableName,
              QStringLiteral("cursor-agent"));

    struct Case
    {
        const char *text;
        std::optional<QString> version;
    };
    const Case cases[] = {
        {"cursor-agent 2026.07.23-e383d2b", QStringLiteral("2026.07.23-e383d2b")},
        {"tool v2.1.4-beta.1 (build 7)", QStringLiteral("2.1.4-beta.1")},
        {"42", std::nullopt},
        {"no numbers here", std::nullopt},
        {"x1.2", std::nullopt},
        {"x1.2.3", QStringLiteral("2.3")},
        {"V2.1.4", QStringLiteral("1.4")},
        {"1.0.34\n", QStringLiteral("1.0.34")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentExecutableDescriptor::version(QString::fromUtf8(c.text)), c.version)
            << c.text;
}
