#include "agent/runtime/agentprocessenvironment.h"
#include "core/toolsearchdirectories.h"
#include "support/testsupport.h"

using namespace kestrune;

using Entries = std::initializer_list<std::pair<const char *, const char *>>;

static QProcessEnvironment environmentOf(Entries entries)
{
    QProcessEnvironment environment;
    for (const auto &[key, value] : entries)
        environment.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return environment;
}

TEST(AgentProcessEnvironment, SetsTheFixedVariablesOverInheritedOnes)
{
    const QProcessEnvironment base = environmentOf(
        {{"TERM", "xterm-256color"}, {"NO_COLOR", "0"}, {"MCP_TOOL_TIMEOUT", "5"},
         {"KESTRUNE_COMMAND_ORIGIN", "user"}, {"EDITOR", "vi"}, {"HOME", "/nowhere"}});
    const QProcessEnvironment merged = AgentProcessEnvironment::mergedEnvironment(
        QStringLiteral("/opt/agent/bin/claude"), std::nullopt, std::nullopt, 4242, base);
    EXPECT_EQ(merged.value(QStringLiteral("TERM")), QStringLiteral("dumb"));
    EXPECT_EQ(merged.value(QStringLiteral("NO_COLOR")), QStringLiteral("1"));
    EXPECT_EQ(merged.value(QStringLiteral("MCP_TOOL_TIMEOUT")), QStringLiteral("2147483647"));
    EXPECT_EQ(merged.value(QStringLiteral("KESTRUNE_COMMAND_ORIGIN")), QStringLiteral("agent"));
    EXPECT_EQ(merged.value(QStringLiteral("KESTRUNE_COMMAND_OWNER_PID")), QStringLiteral("4242"));
    EXPECT_EQ(merged.value(QStringLiteral("EDITOR")), QStringLiteral("vi"));
}

TEST(AgentProcessEnvironment, SetsOrRemovesTheToolServerURLAndProjectID)
{
    const QProcessEnvironment base = environmentOf(
        {{"KESTRUNE_MCP_URL", "http://127.0.0.1:1/old"}, {"KESTRUNE_PROJECT_ID", "old"}});
    const QString url = QStringLiteral("KESTRUNE_MCP_URL");
    const QString project = QStringLiteral("KESTRUNE_PROJECT_ID");
    struct Case
    {
        std::optional<QString> projectID;
        std::optional<QString> mcpURL;
        std::optional<QString> expectedProjectID;
        std::optional<QString> expectedURL;
    };
    const QList<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral(" \t\n"), QString(), std::nullopt, std::nullopt},
        {QStringLiteral("  proj 1 "), QStringLiteral("http://127.0.0.1:9/mcp?t=x"),
         QStringLiteral("  proj 1 "), QStringLiteral("http://127.0.0.1:9/mcp?t=x")},
    };
    for (const Case &c : cases) {
        const QProcessEnvironment merged = AgentProcessEnvironment::mergedEnvironment(
            QStringLiteral("/a/tool"), c.projectID, c.mcpURL, 1, base);
        EXPECT_EQ(merged.contains(project), c.expectedProjectID.has_value());
        EXPECT_EQ(merged.contains(url), c.expectedURL.has_value());
        EXPECT_EQ(merged.value(project), c.expectedProjectID.value_or(QString()));
        EXPECT_EQ(merged.value(url), c.expectedURL.value_or(QString()));
    }
}

TEST(AgentProcessEnvironment, RebuildsPATHWithTheToolFolderFirstAndEachEntryOnce)
{
    const QString home = QStringLiteral("/home/nobody-here");
    const QStringList runtime =
        ToolSearchDirectories::runtimeDirectories(environmentOf({{"HOME", "/home/nobody-here"}}));
    struct Case
    {
        std::optional<QString> path;
        QStringList expectedTail;
    };
    const QList<Case> cases{
        {std::nullopt, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")}},
        {QStringLiteral("/a::/b:/a"), {QStringLiteral("/a"), QStringLiteral("/b")}},
        // Entries already among the tool folders keep their first place.
        {QStringLiteral("/usr/local/bin:/z"), {QStringLiteral("/z")}},
    };
    for (const Case &c : cases) {
        QProcessEnvironment base;
        base.insert(QStringLiteral("HOME"), home);
        if (c.path)
            base.insert(QStringLiteral("PATH"), *c.path);
        const QStringList path = AgentProcessEnvironment::mergedEnvironment(
                                     QStringLiteral("/opt/tools/bin/codex"), std::nullopt,
                                     std::nullopt, 1, base)
                                     .value(QStringLiteral("PATH"))
                                     .split(u':');
        QStringList expected{QStringLiteral("/opt/tools/bin")};
        for (const QString &entry : runtime + c.expectedTail) {
            if (!expected.contains(entry))
                expected.append(entry);
        }
        EXPECT_EQ(path, expected) << (c.path ? c.path->toStdString() : "no PATH");
    }
}

TEST(AgentProcessEnvironment, PlacesTheDeveloperToolFolderBeforeUsrBin)
{
    struct Case
    {
        std::optional<QString> path;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("/x:/usr/bin:/d/bin"), QStringLiteral("/x:/d/bin:/usr/bin")},
        {QStringLiteral("/x:/y"), QStringLiteral("/x:/y:/d/bin")},
        {std::nullopt, QStringLiteral("/d/bin:/usr/bin:/bin")},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("OTHER"), QStringLiteral("kept"));
        if (c.path)
            environment.insert(QStringLiteral("PATH"), *c.path);
        const QProcessEnvironment placed = AgentProcessEnvironment::placingDeveloperToolDirectory(
            QStringLiteral("/d/bin"), environment);
        EXPECT_EQ(placed.value(QStringLiteral("PATH")), c.expected);
        EXPECT_EQ(placed.value(QStringLiteral("OTHER")), QStringLiteral("kept"));
    }
}
