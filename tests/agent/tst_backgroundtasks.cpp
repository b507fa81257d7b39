#include "agent/agentbackgroundtask.h"
#include "agent/agentcontentblock.h"
#include "support/testsupport.h"

using namespace kestrune;
using Task = AgentBackgroundTask;
using Progress = AgentBackgroundTask::Progress;

TEST(AgentContentBlock, DerivedValues)
{
    const QUuid id = QUuid::createUuid();
    const AgentToolUse use{"tool-1", "Bash", {}, AgentToolUse::Status::running, {}, false, {}, {}, {}};
    const AgentContentBlock text{AgentContentBlock::Text{id, "hello"}};
    const AgentContentBlock thinking{AgentContentBlock::Thinking{id, "hmm"}};
    const AgentContentBlock reference{AgentContentBlock::ThinkingReference{id, {"s", "e", "m", "d"}}};
    const AgentContentBlock toolUse{AgentContentBlock::ToolUse{id, use}};
    const AgentContentBlock result{AgentContentBlock::ToolResult{id, "tool-1", "done", false}};

    EXPECT_TRUE(text.isText());
    EXPECT_EQ(text.textContent(), "hello");
    EXPECT_EQ(thinking.textContent(), "hmm");
    EXPECT_TRUE(thinking.isThinking());
    EXPECT_TRUE(reference.isThinking());
    EXPECT_EQ(reference.textContent(), std::nullopt);
    EXPECT_TRUE(toolUse.isToolUse());
    EXPECT_EQ(toolUse.toolUseContent(), use);
    EXPECT_EQ(result.textContent(), std::nullopt);
    EXPECT_EQ(result.toolUseContent(), std::nullopt);
    EXPECT_FALSE(result.isText() || result.isThinking() || result.isToolUse());
    for (const AgentContentBlock &block : {text, thinking, reference, toolUse, result})
        EXPECT_EQ(block.id(), id);
}

static Task task(const QString &id, std::optional<QString> type, QString description = {},
                 std::optional<QString> workflow = std::nullopt, bool background = false)
{
    return Task{id, description, type, workflow, background, std::nullopt};
}

TEST(AgentBackgroundTask, KindAndForegroundWork)
{
    EXPECT_EQ(task("1", "local_agent").kind(), Task::Kind::agent);
    EXPECT_EQ(task("1", "LOCAL_AGENT").kind(), std::nullopt);
    EXPECT_EQ(task("1", std::nullopt).kind(), std::nullopt);
    EXPECT_TRUE(task("1", "local_agent").isForegroundWork());
    EXPECT_TRUE(task("1", "local_bash").isForegroundWork());
    EXPECT_FALSE(task("1", "local_agent", {}, {}, true).isForegroundWork());
    EXPECT_FALSE(task("1", "local_workflow").isForegroundWork());
    EXPECT_FALSE(task("1", "remote_agent").isForegroundWork());
    EXPECT_FALSE(task("1", "other").isForegroundWork());
}

TEST(AgentBackgroundTask, MergingKeepsTheNewReportAndFillsGaps)
{
    Task older = task("1", "local_agent", "Explore", "Release", true);
    older.progress = Progress{"Step", 1, 3};
    const Task merged = task("1", std::nullopt, "").merging(older);
    EXPECT_EQ(merged.description, "Explore");
    EXPECT_EQ(merged.taskType, "local_agent");
    EXPECT_EQ(merged.workflowName, "Release");
    EXPECT_TRUE(merged.runsInBackground);
    EXPECT_EQ(merged.progress, older.progress);

    Task newer = task("1", "local_bash", " ", "Build");
    newer.progress = Progress{std::nullopt, 0, 0};
    const Task kept = newer.merging(older);
    EXPECT_EQ(kept.description, " ");
    EXPECT_EQ(kept.taskType, "local_bash");
    EXPECT_EQ(kept.workflowName, "Build");
    EXPECT_EQ(kept.progress, newer.progress);
}

TEST(AgentBackgroundTask, ProgressTexts)
{
    const std::pair<std::optional<QString>, std::optional<QString>> labels[] = {
        {std::nullopt, std::nullopt},
        {"Build: build", "Build"},
        {" Build :\tBUILD ", "Build"},
        {"Build:", "Build:"},
        {":Build", ":Build"},
        {"Build: build: more", "Build: build: more"},
        {"Build: test", "Build: test"},
        {" : ", " : "},
    };
    for (const auto &[label, display] : labels)
        EXPECT_EQ((Progress{label, 0, 0}).displayLabel(), display) << label.value_or("-").toStdString();

    EXPECT_EQ((Progress{std::nullopt, 0, 0}).agentsText(), std::nullopt);
    EXPECT_EQ((Progress{std::nullopt, 2, 5}).agentsText(), "2/5 agents");
    EXPECT_EQ((Progress{std::nullopt, 7, 5}).agentsText(), "7/5 agents");
}

TEST(AgentBackgroundTask, NoticeTexts)
{
    Task withProgress = task("1", "local_agent", "  Explore the code  ");
    withProgress.progress = Progress{"Search: search", 2, 5};
    struct Case
    {
        QList<Task> tasks;
        std::optional<QString> summary;
        std::optional<QString> title;
        std::optional<QString> detail;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{task("1", "local_agent", "", "   ")}, QStringLiteral("Running 1 background agent\u2026"),
         "1 background agent running in the background", std::nullopt},
        {{task("1", "local_workflow", "Ship", " Release ")}, QStringLiteral("Running Release workflow\u2026"),
         "1 dynamic workflow running in the background", "from the \"Release\" workflow"},
        {{task("1", "local_bash", "npm test")}, QStringLiteral("Running 1 background command\u2026"),
         "1 background command running in the background", "npm test"},
        {{task("1", "remote_agent")}, QStringLiteral("Running 1 background agent\u2026"),
         "1 background agent running in the background", std::nullopt},
        {{task("1", "mystery")}, QStringLiteral("Running 1 background task\u2026"), "1 task running in the background",
         std::nullopt},
        {{withProgress}, QStringLiteral("Running 1 background agent\u2026"), "1 background agent running in the background",
         QStringLiteral("Explore the code \u00B7 Search \u00B7 2/5 agents")},
        {{task("1", "x"), task("2", std::nullopt)}, QStringLiteral("Running 2 background tasks\u2026"),
         "2 tasks running in the background", ""},
        {{task("1", "local_agent", " a "), task("2", "mystery", "  "), task("3", "local_agent", "b")},
         QStringLiteral("Running 3 background tasks\u2026"), "3 background agents running in the background", " a , b"},
        {{task("1", "local_agent"), task("2", "mystery")}, QStringLiteral("Running 2 background tasks\u2026"),
         "2 background agents running in the background", ""},
        {{task("1", "local_agent"), task("2", "remote_agent")}, QStringLiteral("Running 2 background tasks\u2026"),
         "2 tasks running in the background", ""},
        {{task("1", "local_agent"), task("2", "local_bash")}, QStringLiteral("Running 2 background tasks\u2026"),
         "2 tasks running in the background", ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(Task::activitySummary(c.tasks), c.summary) << i;
        EXPECT_EQ(Task::noticeTitle(c.tasks), c.title) << i;
        EXPECT_EQ(Task::noticeDetail(c.tasks), c.detail) << i;
    }

    const QList<Task> mixed = {task("1", "local_workflow"), task("2", "local_agent"), task("3", "local_workflow")};
    const QList<Task> workflows = Task::dynamicWorkflows(mixed);
    ASSERT_EQ(workflows.size(), 2);
    EXPECT_EQ(workflows[0].id, "1");
    EXPECT_EQ(workflows[1].id, "3");
}
