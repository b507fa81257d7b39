#include "agent/agentstreamevent.h"
#include "support/testsupport.h"

using namespace kestrune;
using Event = AgentStreamEvent;
using PermissionRequest = AgentStreamEvent::PermissionRequest;

TEST(AgentStreamEvent, TheTwentySevenCasesInOrder)
{
    const std::pair<Event, Event::Case> cases[] = {
        {{Event::SystemInit{}}, Event::Case::systemInit},
        {{Event::ActivityStatus{"Reading files"}}, Event::Case::activityStatus},
        {{Event::AssistantMessageSnapshot{}}, Event::Case::assistantMessage},
        {{Event::ContentBlockDelta{}}, Event::Case::contentBlockDelta},
        {{Event::ContentBlockStart{}}, Event::Case::contentBlockStart},
        {{Event::ContentBlockStop{}}, Event::Case::contentBlockStop},
        {{Event::MessageStart{}}, Event::Case::messageStart},
        {{Event::MessageDelta{}}, Event::Case::messageDelta},
        {{Event::Result{}}, Event::Case::result},
        {{PermissionRequest{}}, Event::Case::permissionRequest},
        {{Event::PlanApprovalContent{}}, Event::Case::planApprovalRequested},
        {{Event::ContextSnapshot{}}, Event::Case::contextSnapshot},
        {{Event::UserInputRequest{}}, Event::Case::userInputRequest},
        {{Event::BackgroundTasksChanged{}}, Event::Case::backgroundTasksChanged},
        {{Event::BackgroundTaskStarted{}}, Event::Case::backgroundTaskStarted},
        {{Event::BackgroundTaskProgress{}}, Event::Case::backgroundTaskProgress},
        {{Event::BackgroundTaskFinished{}}, Event::Case::backgroundTaskFinished},
        {{Event::StreamError{}}, Event::Case::error},
        {{Event::SteeringQueue{}}, Event::Case::steeringQueueUpdated},
        {{Event::ProviderControl{}}, Event::Case::providerControl},
        {{Event::TurnActivityStarted{}}, Event::Case::turnActivityStarted},
        {{Event::AgentInitiatedTurnStarted{}}, Event::Case::agentInitiatedTurnStarted},
        {{Event::MessageStop{}}, Event::Case::messageStop},
        {{Event::PlanModeEntered{}}, Event::Case::planModeEntered},
        {{Event::PlanModeExited{}}, Event::Case::planModeExited},
        {{Event::ContextCompactionStarted{}}, Event::Case::contextCompactionStarted},
        {{Event::ContextCompactionFinished{}}, Event::Case::contextCompactionFinished},
    };
    ASSERT_EQ(std::size(cases), 27u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].first.eventCase(), cases[i].second);
        EXPECT_EQ(int(cases[i].second), int(i));
    }
}

TEST(AgentStreamEvent, ValueEquality)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_FALSE((Event::SteeringQueue{1, 2, {a, b}}) == (Event::SteeringQueue{1, 2, {b, a}}));
    EXPECT_EQ((Event::SteeringQueue{1, 2, {a, b}}), (Event::SteeringQueue{1, 2, {a, b}}));

    Event::StreamError withoutExit{"Agent exited", std::nullopt, Event::StreamError::Category::general,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    Event::StreamError withExit = withoutExit;
    withExit.exitCode = 0;
    EXPECT_FALSE(withoutExit == withExit);

    const Event text{Event::ContentBlockDelta{0, {Event::StreamDelta::TextDelta{"a"}}}};
    const Event thinking{Event::ContentBlockDelta{0, {Event::StreamDelta::ThinkingDelta{"a"}}}};
    EXPECT_FALSE(text == thinking);
    EXPECT_FALSE(Event{Event::PlanModeEntered{}} == Event{Event::PlanModeExited{}});
    EXPECT_EQ(Event{Event::MessageStop{}}, Event{Event::MessageStop{}});
}

TEST(AgentStreamEvent, StructuredErrorCategory)
{
    using Category = Event::StreamError::Category;
    for (const char *code : {"permission_denied", "permissionDenied", "approval_required", "approvalRequired"})
        EXPECT_EQ(Event::StreamError::structuredCategory(QString::fromLatin1(code)), Category::permissionFailure);
    for (const char *code : {"Permission_Denied", "guardian_warning", ""})
        EXPECT_EQ(Event::StreamError::structuredCategory(QString::fromLatin1(code)), Category::general);
    EXPECT_EQ(Event::StreamError::structuredCategory(std::nullopt), Category::general);
}

TEST(AgentStreamEvent, ContextFraction)
{
    EXPECT_EQ((Event::ContextSnapshot{50, 200}).fraction(), 0.25);
    EXPECT_EQ((Event::ContextSnapshot{500, 200}).fraction(), 1.0);
    EXPECT_EQ((Event::ContextSnapshot{-5, 200}).fraction(), 0.0);
    EXPECT_EQ((Event::ContextSnapshot{5, 0}).fraction(), 0.0);
    EXPECT_EQ((Event::ContextSnapshot{5, -1}).fraction(), 0.0);
}

static PermissionRequest request(const QString &tool, const char *input,
                                 std::optional<QString> description = std::nullopt)
{
    return {"r1", "t1", tool, AgentJSONValue::fromJsonObject(test::jsonObject(input)), description};
}

TEST(PermissionRequest, SummaryShowsTheConcreteInput)
{
    const QString longCommand = QString(150, u'c');
    const QString longInput = QString(200, u'i');
    struct Case { PermissionRequest request; QString summary; };
    const Case cases[] = {
        {request("TerminalInput", R"({"input":"  \n ls -la \n"})", QStringLiteral("List files")),
         "Terminal input: ls -la\nList files"},
        {request("TerminalInput", R"({"input":" ls "})", QStringLiteral("")), "Terminal input: ls"},
        {request("TerminalInput", QStringLiteral(R"({"input":"%1"})").arg(longInput).toUtf8().constData()),
         "Terminal input: " + longInput.left(120)},
        {request("TerminalInput", R"({"input":5})", QStringLiteral("Type five")), "Type five"},
        {request("TerminalInput", R"({"input":5})"), "TerminalInput"},
        // A description sits beside the command; it never replaces it.
        {request("Bash", R"({"command":"rm -rf ~"})", QStringLiteral("List files")), "rm -rf ~\nList files"},
        {request("Bash", QStringLiteral(R"({"command":"%1"})").arg(longCommand).toUtf8().constData()),
         longCommand.left(120)},
        {request("Bash", R"({})", QStringLiteral("Run the tests")), "Run the tests"},
        {request("Read", R"({"file_path":"/Users/me/app/Package.swift"})"), "Read Package.swift"},
        {request("Read", R"({"file_path":3})"), "Read"},
        {request("Write", R"({"file_path":"/home/me/.ssh/authorized_keys"})", QStringLiteral("Add a note")),
         "Write authorized_keys\nAdd a note"},
        {request("Grep", R"({"pattern":"func .*\\("})"), "Grep: func .*\\("},
        {request("Glob", R"({"pattern":"*.md"})"), "Glob: *.md"},
        {request("FileChange", R"({"path":"/p/b.swift","changes":[{"path":"/q/b.swift"},{"newPath":"/p/a.swift"},7]})"),
         "FileChange a.swift, b.swift"},
        {request("FileChange", R"({"path":"/p/c.swift","newPath":"/p/a.swift","changes":[{"path":"/p/b.swift"}]})"),
         "FileChange a.swift, b.swift"},
        {request("FileChange", R"({"path":"/p/only.swift"})"), "FileChange only.swift"},
        {request("FileChange", R"({"changes":{}})"), "FileChange"},
        {request("RequestPermissions", R"({"permissions":{"write":true,"network":true,"exec":1}})"),
         "Permissions: exec, network, write"},
        {request("RequestPermissions", R"({"permissions":{}})"), "RequestPermissions"},
        {request("RequestPermissions", R"({"permissions":["write"]})"), "RequestPermissions"},
        {request("Agent", R"({"description":"Review the diff"})"), "Agent: Review the diff"},
        {request("mcp__github__merge", R"({"pr":12})"), "mcp__github__merge"},
        {request("mcp__github__merge", R"({"pr":12})", QStringLiteral("Merge PR 12")), "Merge PR 12"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.request.summary(), c.summary) << c.request.toolName.toStdString();
}

TEST(PermissionRequest, DisplaySummaryClampsCharactersAndLines)
{
    struct Case { QString summary; QString display; };
    const Case cases[] = {
        {"a\nb\nc\nd", "a\nb\nc\u2026"},
        {"a\nb\nc\n", "a\nb\nc\u2026"},
        {QString(300, u'x'), QString(240, u'x') + u'\u2026'},
        {"abc", "abc"},
        {"a\r\nb\r\nc\r\nd", "a\r\nb\r\nc\r\nd"}, // "\r\n" is one character, not a line feed
        {QString(100, u'x') + u'\n' + QString(100, u'y') + u'\n' + QString(100, u'z'),
         QString(100, u'x') + u'\n' + QString(100, u'y') + u'\n' + QString(38, u'z') + u'\u2026'},
    };
    for (const Case &c : cases) {
        // An unknown tool with only a description shows the description itself.
        const PermissionRequest r = request("custom", "{}", c.summary);
        EXPECT_EQ(r.displaySummary(), c.display) << c.summary.toStdString();
    }

    // A huge description is cut after the command, which stays in view.
    const PermissionRequest huge = request("Bash", R"({"command":"make install"})", QString(10240, u'd'));
    EXPECT_EQ(huge.displaySummary(), "make install\n" + QString(227, u'd') + u'\u2026');
}

TEST(PermissionRequest, DisplayToolName)
{
    EXPECT_EQ(request("  mcp   tool\tname \n", "{}").displayToolName(), "mcp tool name");
    EXPECT_EQ(request("Bash\nrm -rf /", "{}").displayToolName(), "Bash rm -rf /");
    EXPECT_EQ(request(QString(70, u'n'), "{}").displayToolName(), QString(60, u'n') + u'\u2026');
    EXPECT_EQ(request(QString(60, u'n'), "{}").displayToolName(), QString(60, u'n'));
    EXPECT_EQ(request(" \n ", "{}").displayToolName(), "");
}
