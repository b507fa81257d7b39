#include "agent/agentfilemutatingtools.h"
#include "agent/agentswiftworksignal.h"
#include "agent/agenttooluse.h"
#include "support/testsupport.h"

using namespace kestrune;
using Status = AgentToolUse::Status;

static AgentToolUse toolUse(const QString &name, const char *inputJson = "{}",
                            std::optional<QString> restoredSummary = std::nullopt)
{
    AgentToolUse use{QStringLiteral("t1"), name, AgentJSONValue::fromJsonObject(test::jsonObject(inputJson)),
                     Status::running, std::nullopt, false, std::nullopt, restoredSummary, std::nullopt};
    return use;
}

TEST(AgentToolUse, SummaryAndIconByToolName)
{
    const QString command100 = QString(100, u'x');
    const QString bashInput = QStringLiteral(R"({"command":"%1"})").arg(command100);
    struct Case { QString name; QByteArray input; QString summary; QString icon; };
    const Case cases[] = {
        {"Read", R"({"file_path":"/Users/me/app/Sources/main.swift"})", "Read main.swift", "doc.text"},
        {"Read", R"({"file_path":7})", "Read", "doc.text"},
        {"Edit", R"({"file_path":"/a/b/"})", "Edit b", "pencil"},
        {"Write", "{}", "Write", "doc.badge.plus"},
        {"Bash", bashInput.toUtf8(), "Bash: " + command100.left(80), "terminal"},
        {"Glob", R"({"pattern":"**/*.swift"})", "Glob: **/*.swift", "doc.text.magnifyingglass"},
        {"Grep", R"({"pattern":"TODO"})", "Grep: TODO", "magnifyingglass"},
        {"Agent", R"({"description":"Explore the tests"})", "Agent: Explore the tests", "person.crop.circle"},
        {"Workflow", R"({"name":"","description":"Ship it"})", "dynamic workflow: Ship it", "flowchart"},
        {"Workflow", R"({"name":"Release","description":"Ship it"})", "dynamic workflow: Release", "flowchart"},
        {"Workflow", R"({"name":"","description":""})", "dynamic workflow", "flowchart"},
        {"TodoWrite", "{}", "Updating tasks", "checklist"},
        {"mcp__kestrune__build", "{}", "mcp__kestrune__build", "wrench"},
        {"bash", R"({"command":"ls"})", "bash", "wrench"},
    };
    for (const Case &c : cases) {
        const AgentToolUse use = toolUse(c.name, c.input.constData());
        EXPECT_EQ(use.summary(), c.summary) << c.input.constData();
        EXPECT_EQ(use.systemImageName(), c.icon) << c.name.toStdString();
    }
}

TEST(AgentToolUse, CommandsAreCutByUserPerceivedCharacters)
{
    // 85 family emoji: each is several code points but one character.
    QString family;
    for (int i = 0; i < 85; ++i)
        family += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    AgentToolUse use = toolUse("Bash");
    use.input.insert("command", AgentJSONValue::string(family));
    EXPECT_EQ(use.summary(), "Bash: " + family.left(80 * 8));
}

TEST(AgentToolUse, RestoredSummaryOnlyWhenTheInputSaysNothing)
{
    EXPECT_EQ(toolUse("Read", "{}", "Read notes.md").summary(), "Read notes.md");
    EXPECT_EQ(toolUse("Read", R"({"file_path":"/x/a.txt"})", "Read notes.md").summary(), "Read a.txt");
    EXPECT_EQ(toolUse("custom_tool", "{}", "Ran the custom tool").summary(), "Ran the custom tool");
    EXPECT_EQ(toolUse("TodoWrite", "{}", "old").summary(), "Updating tasks");
}

TEST(AgentToolUse, StatusTextForm)
{
    EXPECT_EQ(AgentToolUse::jsonString(Status::pending), "running");
    EXPECT_EQ(AgentToolUse::jsonString(Status::running), "running");
    EXPECT_EQ(AgentToolUse::jsonString(Status::completed), "completed");
    EXPECT_EQ(AgentToolUse::jsonString(Status::failed), "failed");
    EXPECT_EQ(AgentToolUse::statusFromJsonString(QStringLiteral("failed")), Status::failed);
    for (const std::optional<QString> &text : {std::optional<QString>("running"), std::optional<QString>("completed"),
                                               std::optional<QString>("Failed"), std::optional<QString>()})
        EXPECT_EQ(AgentToolUse::statusFromJsonString(text), Status::completed);
}

TEST(AgentSwiftWorkSignal, FileEditsFromEditingTools)
{
    using AgentSwiftWorkSignal::FileEdit;
    const QList<AgentToolUse> uses = {
        toolUse("Edit", R"({"file_path":"/p/A.swift","new_string":"a\nb\nc"})"),
        toolUse("Edit", R"({"file_path":"/p/B.swift","new_string":""})"),
        toolUse("Edit", R"({"file_path":"","path":"/p/C.swift","content":"x\n"})"),
        toolUse("Read", R"({"file_path":"/p/D.swift","content":"a\nb"})"),
        toolUse("Write", R"({"content":"no path"})"),
        toolUse("apply_patch", R"({"file":"/p/E.swift","patch":"a\r\nb\r\n"})"),
        toolUse("write", R"({"target_file":"/p/F.swift","code_edit":"\n\n"})"),
    };
    const QList<FileEdit> expected = {
        {"/p/A.swift", 3}, {"/p/B.swift", 1}, {"/p/C.swift", 1}, {"/p/E.swift", 2}, {"/p/F.swift", 2},
    };
    EXPECT_EQ(AgentSwiftWorkSignal::fileEdits(uses), expected);
    EXPECT_TRUE(AgentFileMutatingTools::names().contains("str_replace_based_edit_tool"));
    EXPECT_FALSE(AgentFileMutatingTools::names().contains("EDIT"));
}

TEST(AgentSwiftWorkSignal, MeaningfulWorkThresholds)
{
    using AgentSwiftWorkSignal::FileEdit;
    struct Case { QList<FileEdit> edits; bool meaningful; };
    const Case cases[] = {
        {{{"/p/A.swift", 20}, {"/p/B.swift", 20}}, true},
        {{{"/p/A.swift", 19}, {"/p/B.swift", 20}}, false},
        {{{"/p/A.swift", 20}, {"/p/A.swift", 20}}, false},
        {{{"/p/A.swift", 30}, {"/p/A.swift", 5}, {"/p/B.SWIFT", 5}}, true},
        {{{"/p/Pods/A.swift", 20}, {"/p/B.swift", 20}}, false},
        {{{"/p/A.generated.swift", 20}, {"/p/B.swift", 20}}, false},
        {{{"/p/DerivedData/A.swift", 20}, {"/p/B.swift", 20}}, false},
        {{{"/p/A.swift", 20}, {"/p/B.m", 20}}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(AgentSwiftWorkSignal::isMeaningfulSwiftWork(cases[i].edits), cases[i].meaningful) << i;
    EXPECT_TRUE((FileEdit{"/p/X.Swift", 1}).isSwift());
}
