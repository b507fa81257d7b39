#include "claudetestsupport.h"

#include "backends/claude/agentstreamparser.h"

#include <limits>

using namespace kestrune;

using Event = AgentStreamEvent;
using Block = Event::StreamContentBlock;
using Delta = Event::StreamDelta;
using StreamError = Event::StreamError;

static QList<Event> eventsOf(const char *line)
{
    AgentStreamParser parser;
    return parser.parse(QString::fromUtf8(line) + u'\n');
}

static Event error(QString message, std::optional<QString> code,
                   std::optional<SessionError::Code> sessionCode,
                   StreamError::Category category = StreamError::Category::general,
                   std::optional<QString> controlRequestID = std::nullopt,
                   std::optional<int> httpStatus = std::nullopt)
{
    return Event{StreamError{std::move(message), std::move(code), category,
                             std::move(controlRequestID), sessionCode, httpStatus, std::nullopt}};
}

static Event text(const QString &text)
{
    return Event{Event::AssistantMessageSnapshot{std::nullopt, {Block{Block::Text{text}}}, std::nullopt}};
}

TEST(AgentStreamParser, KeepsIncompleteLinesAcrossChunks)
{
    AgentStreamParser parser;
    EXPECT_TRUE(parser.parse(u"{\"type\":\"mess"_qs).isEmpty());
    EXPECT_EQ(parser.parse(u"age_stop\"}\n{\"type\":\"message_"_qs),
              QList<Event>{Event{Event::MessageStop{}}});
    EXPECT_EQ(parser.parse(u"stop\"}\r\n{\"type\":\"message_stop\"}\n"_qs),
              (QList<Event>{Event{Event::MessageStop{}}, Event{Event::MessageStop{}}}));
    EXPECT_TRUE(parser.parse(u"\n\n"_qs).isEmpty());
    EXPECT_TRUE(parser.flush().isEmpty());

    EXPECT_TRUE(parser.parse(u"{\"type\":\"message_stop\"}"_qs).isEmpty());
    EXPECT_EQ(parser.flush(), QList<Event>{Event{Event::MessageStop{}}});
    EXPECT_TRUE(parser.flush().isEmpty());

    EXPECT_TRUE(parser.parse(u"{\"type\":\"mess"_qs).isEmpty());
    parser.reset();
    EXPECT_TRUE(parser.parse(u"age_stop\"}\n"_qs).isEmpty());
}

TEST(AgentStreamParser, IgnoresLinesThatAreNotTypedObjects)
{
    for (const char *line : {"not json", "[1,2]", "{\"subtype\":\"init\"}", "{\"type\":7}",
                             "{\"type\":\"mystery\"}", "{\"type\":\"stream_event\",\"event\":{\"type\":\"ping\"}}",
                             "{\"type\":\"control_response\",\"response\":{\"subtype\":\"error\"}}"})
        EXPECT_TRUE(eventsOf(line).isEmpty()) << line;
}

struct LineCase
{
    const char *name;
    const char *line;
    QList<Event> events;
};

class AgentStreamParserLines : public testing::TestWithParam<LineCase>
{};

TEST_P(AgentStreamParserLines, DecodesTheLine)
{
    EXPECT_EQ(eventsOf(GetParam().line), GetParam().events);
}

static const qint64 int64Max = std::numeric_limits<qint64>::max();

static Event resultWith(auto &&change)
{
    Event::Result result;
    change(result);
    return Event{result};
}

INSTANTIATE_TEST_SUITE_P(
    Table, AgentStreamParserLines,
    testing::Values(
        LineCase{"streamedStop", R"({"type":"stream_event","event":{"type":"message_stop"}})",
                 {Event{Event::MessageStop{}}}},
        LineCase{"progressWithoutData", R"({"type":"system","subtype":"task_progress"})",
                 {Event{Event::TurnActivityStarted{}}}},
        LineCase{"unknownBlocksDropped",
                 R"({"type":"assistant","message":{"id":"m","content":[{"type":"text","text":"hi"},{"type":"image"},{"type":"tool_use","id":"t","name":"Read","input":{"path":"a"}}]}})",
                 {Event{Event::AssistantMessageSnapshot{
                     u"m"_qs,
                     {Block{Block::Text{u"hi"_qs}},
                      Block{Block::ToolUse{u"t"_qs, u"Read"_qs,
                                           {{u"path"_qs, AgentJSONValue::string(u"a"_qs)}}}}},
                     std::nullopt}}}},
        LineCase{"assistantErrorTakesTheText",
                 R"({"type":"assistant","error":"rate_limit","message":{"content":[{"type":"text","text":"Slow down"}]}})",
                 {text(u"Slow down"_qs),
                  error(u"Slow down"_qs, u"rate_limit"_qs, SessionError::Code::rateLimit)}},
        LineCase{"assistantErrorWithoutText", R"({"type":"assistant","error":"rate_limit","message":{"content":[]}})",
                 {Event{Event::AssistantMessageSnapshot{}},
                  error(u"rate_limit"_qs, u"rate_limit"_qs, SessionError::Code::rateLimit)}},
        LineCase{"exitPlanWithPlan",
                 R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"p","name":"ExitPlanMode","input":{"plan":"# Plan"}}]}})",
                 {Event{Event::AssistantMessageSnapshot{
                      std::nullopt,
                      {Block{Block::ToolUse{u"p"_qs, u"ExitPlanMode"_qs,
                                            {{u"plan"_qs, AgentJSONValue::string(u"# Plan"_qs)}}}}},
                      std::nullopt}},
                  Event{Event::PlanApprovalContent{u"# Plan"_qs}}, Event{Event::PlanModeExited{}}}},
        LineCase{"exitPlanWithEmptyPlan",
                 R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"p","name":"ExitPlanMode","input":{"plan":""}}]}})",
                 {Event{Event::AssistantMessageSnapshot{
                      std::nullopt,
                      {Block{Block::ToolUse{u"p"_qs, u"ExitPlanMode"_qs,
                                            {{u"plan"_qs, AgentJSONValue::string(QString())}}}}},
                      std::nullopt}},
                  Event{Event::PlanModeExited{}}}},
        LineCase{"firstToolResultOnly",
                 R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"a","content":[{"type":"text","text":"one"},{"type":"image"},{"type":"text","text":"two"}],"is_error":true},{"type":"tool_result","tool_use_id":"b","content":"x"}]}})",
                 {Event{Event::ContentBlockStart{-1, Block{Block::ToolResult{u"a"_qs, u"one\ntwo"_qs, true}}}}}},
        LineCase{"deltaOfInputJSON",
                 R"({"type":"stream_event","event":{"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"a"}}})",
                 {Event{Event::ContentBlockDelta{2, Delta{Delta::InputJSONDelta{u"{\"a"_qs}}}}}},
        LineCase{"fractionalIndexIsNoIndex", R"({"type":"content_block_stop","index":1.5})", {}},
        LineCase{"resultInMilliseconds",
                 R"({"type":"result","duration_ms":2500,"total_cost_usd":0.25,"session_id":"s","result":"ok","usage":{"input_tokens":7,"cache_read_input_tokens":3},"output_tokens":4})",
                 {resultWith([](Event::Result &r) {
                     r.durationSeconds = 2.5;
                     r.costUSD = 0.25;
                     r.sessionID = u"s"_qs;
                     r.resultMessage = u"ok"_qs;
                     r.inputTokens = 7;
                     r.cacheReadTokens = 3;
                     r.outputTokens = 4;
                 })}},
        LineCase{"resultInSeconds", R"({"type":"result","duration_seconds":3,"cost_usd":0.5,"total_cost_usd":9})",
                 {resultWith([](Event::Result &r) {
                     r.durationSeconds = 3;
                     r.costUSD = 0.5;
                 })}},
        LineCase{"maxTurnsNeedsTheErrorFlag", R"({"type":"result","subtype":"error_max_turns"})",
                 {resultWith([](Event::Result &) {})}},
        LineCase{"maxTurns", R"({"type":"result","subtype":"error_max_turns","is_error":true})",
                 {resultWith([](Event::Result &r) {
                     r.isError = true;
                     r.errorCode = SessionError::Code::maxTurns;
                 })}},
        LineCase{"usageBeyond64BitsSaturates",
                 R"({"type":"result","usage":{"input_tokens":1e30,"output_tokens":123456789012345678901234567890}})",
                 {resultWith([](Event::Result &r) {
                     r.inputTokens = int64Max;
                     r.outputTokens = int64Max;
                 })}},
        LineCase{"promptTokensSum",
                 R"({"type":"message_start","message":{"id":"m","usage":{"input_tokens":10,"cache_read_input_tokens":5}}})",
                 {Event{Event::MessageStart{u"m"_qs, 15}}}},
        LineCase{"promptTokensSaturate",
                 R"({"type":"message_start","message":{"usage":{"input_tokens":9223372036854775807,"cache_creation_input_tokens":5}}})",
                 {Event{Event::MessageStart{std::nullopt, int64Max}}}},
        LineCase{"noUsageNoPromptTokens", R"({"type":"message_start","message":{"id":"m"}})",
                 {Event{Event::MessageStart{u"m"_qs, std::nullopt}}}},
        LineCase{"deltaUsageOfTheEvent",
                 R"({"type":"message_delta","delta":{"stop_reason":"end_turn","usage":{"output_tokens":1}},"usage":{"output_tokens":9}})",
                 {Event{Event::MessageDelta{u"end_turn"_qs, std::nullopt, 9}}}},
        LineCase{"rateLimitWarning", R"({"type":"rate_limit_event","rate_limit_info":{"status":"allowed_warning"}})", {}},
        LineCase{"rateLimitReached", R"({"type":"rate_limit_event","rate_limit_info":{"status":"rejected"}})",
                 {error(u"Rate limit reached"_qs, u"rate_limit"_qs, SessionError::Code::rateLimit)}},
        LineCase{"canUseToolWithoutUseID",
                 R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash"}})", {}},
        LineCase{"canUseTool",
                 R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash","tool_use_id":"t","input":{"command":"ls"},"decision_reason":"why"}})",
                 {Event{Event::PermissionRequest{u"r"_qs, u"t"_qs, u"Bash"_qs,
                                                 {{u"command"_qs, AgentJSONValue::string(u"ls"_qs)}},
                                                 u"why"_qs}}}},
        LineCase{"unsupportedControlRequest",
                 R"({"type":"control_request","request_id":"r9","request":{"subtype":"hook_callback"}})",
                 {error(u"The provider requested an unsupported blocking interaction"_qs,
                        u"unsupported_control_request"_qs, std::nullopt,
                        StreamError::Category::general, u"r9"_qs)}},
        LineCase{"controlRequestWithoutID", R"({"type":"control_request","request":{"subtype":"hook_callback"}})", {}},
        LineCase{"permissionRequestFallbacks", R"({"type":"permission_request","id":"t","name":"Edit"})",
                 {Event{Event::PermissionRequest{u"t"_qs, u"t"_qs, u"Edit"_qs, {}, std::nullopt}}}},
        LineCase{"permissionRequestMissingName", R"({"type":"permission_request","id":"t"})", {}},
        LineCase{"bareError", R"({"type":"error"})",
                 {error(u"Unknown error"_qs, std::nullopt, std::nullopt)}},
        LineCase{"errorTypeMapsTheCode", R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})",
                 {error(u"busy"_qs, std::nullopt, SessionError::Code::apiOverloaded)}}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

static Event::SystemInit initOf(const char *line)
{
    const QList<Event> events = eventsOf(line);
    if (events.size() != 1 || !events.first().get<Event::SystemInit>())
        return {};
    return *events.first().get<Event::SystemInit>();
}

TEST(AgentStreamParserSystem, InitLine)
{
    const Event::SystemInit init = initOf(
        R"({"type":"system","subtype":"init","session_id":"s","model":"claude-opus-4-6[1m]","tools":["Read","Bash"],"slash_commands":["/compact"],"permissionMode":"plan","claude_code_version":"2.1.300","mcp_servers":[{"name":"kestrune","status":"connected"},{"name":"other","status":""},{"status":"x"}]})");
    EXPECT_EQ(init.sessionID, u"s"_qs);
    EXPECT_EQ(init.model, u"claude-opus-4-6"_qs);
    EXPECT_EQ(init.tools, (QStringList{u"Read"_qs, u"Bash"_qs}));
    EXPECT_EQ(init.slashCommands, QStringList{u"/compact"_qs});
    EXPECT_EQ(init.permissionMode, u"plan"_qs);
    EXPECT_EQ(init.cliVersion, u"2.1.300"_qs);
    EXPECT_EQ(init.mcpServers, (QStringList{u"kestrune"_qs, u"other"_qs}));
    EXPECT_EQ(init.mcpServerStatuses, (QMap<QString, QString>{{u"kestrune"_qs, u"connected"_qs}}));

    EXPECT_EQ(initOf(R"({"type":"system","subtype":"init","model":"a[b]c[d]"})").model, u"a[b]c"_qs);
    EXPECT_EQ(initOf(R"({"type":"system","subtype":"init","model":"a[b"})").model, u"a[b"_qs);
    const Event::SystemInit plain
        = initOf(R"({"type":"system","subtype":"init","mcp_servers":["a","b"],"tools":"Read"})");
    EXPECT_EQ(plain.mcpServers, (QStringList{u"a"_qs, u"b"_qs}));
    EXPECT_TRUE(plain.mcpServerStatuses.isEmpty());
    EXPECT_TRUE(plain.tools.isEmpty());
}

TEST(AgentStreamParserSystem, StatusAndTaskLines)
{
    const struct
    {
        const char *line;
        QList<Event> events;
    } cases[] = {
        {R"({"type":"system","subtype":"status","status":"compacting","permissionMode":"plan"})",
         {Event{Event::ContextCompactionStarted{}}}},
        {R"({"type":"system","subtype":"status","permissionMode":"plan"})", {Event{Event::PlanModeEntered{}}}},
        {R"({"type":"system","subtype":"status","permissionMode":"default"})", {Event{Event::PlanModeExited{}}}},
        {R"({"type":"system","subtype":"status"})", {}},
        {R"({"type":"system","subtype":"compact_boundary"})", {Event{Event::ContextCompactionFinished{}}}},
        {R"({"type":"system","subtype":"task_updated","task_id":"t","patch":{"status":"canceled"}})",
         {Event{Event::BackgroundTaskFinished{u"t"_qs}}}},
        {R"({"type":"system","subtype":"task_updated","task_id":"t","patch":{"status":"cancelled"}})",
         {Event{Event::BackgroundTaskFinished{u"t"_qs}}}},
        {R"({"type":"system","subtype":"task_updated","task_id":"t","patch":{"status":"COMPLETED"}})", {}},
        {R"({"type":"system","subtype":"task_updated","task_id":"t","patch":{"status":"running"}})", {}},
        {R"({"type":"system","subtype":"task_notification","task_id":"","status":"completed"})", {}},
        {R"({"type":"system","subtype":"task_notification","task_id":"t","status":"timeout"})",
         {Event{Event::BackgroundTaskFinished{u"t"_qs}}}},
        {R"({"type":"system","subtype":"background_tasks_changed","tasks":[]})",
         {Event{Event::BackgroundTasksChanged{}}}},
        {R"({"type":"system","subtype":"task_started","task_id":"t","description":"Build","task_type":"local_bash","workflow_name":"w"})",
         {Event{Event::BackgroundTaskStarted{
             AgentBackgroundTask{u"t"_qs, u"Build"_qs, u"local_bash"_qs, u"w"_qs, false, std::nullopt}}}}},
        {R"({"type":"system","subtype":"task_started","task_id":""})", {}},
        {R"({"type":"system","subtype":"mystery"})", {}},
    };
    for (const auto &each : cases)
        EXPECT_EQ(eventsOf(each.line), each.events) << each.line;

    const QList<Event> changed = eventsOf(
        R"({"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"a","description":"A","workflow_name":"w"},{"description":"no id"},{"task_id":"b"}]})");
    ASSERT_EQ(changed.size(), 1);
    const QList<AgentBackgroundTask> tasks = changed.first().get<Event::BackgroundTasksChanged>()->tasks;
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks.at(0), (AgentBackgroundTask{u"a"_qs, u"A"_qs, std::nullopt, std::nullopt, false, std::nullopt}));
    EXPECT_EQ(tasks.at(1).id, u"b"_qs);
}

TEST(AgentStreamParserSystem, RetryAndProgressLines)
{
    EXPECT_EQ(eventsOf(R"({"type":"system","subtype":"api_retry","attempt":2,"max_retries":10,"error_status":529})"),
              QList<Event>{error(u"API overloaded (HTTP 529). Retrying attempt 2 of 10..."_qs,
                                 u"api_overloaded"_qs, SessionError::Code::apiOverloaded,
                                 StreamError::Category::transientRetry, std::nullopt, 529)});
    EXPECT_EQ(eventsOf(R"({"type":"system","subtype":"api_retry","attempt":1})"),
              QList<Event>{error(u"API overloaded. Retrying attempt 1 of 0..."_qs,
                                 u"api_overloaded"_qs, SessionError::Code::apiOverloaded,
                                 StreamError::Category::transientRetry)});
    EXPECT_EQ(eventsOf(R"({"type":"system","subtype":"api_retry","error":"rate_limit","error_status":429})"),
              QList<Event>{error(u"API overloaded (HTTP 429). Retrying attempt 0 of 0..."_qs,
                                 u"api_overloaded"_qs, SessionError::Code::rateLimit,
                                 StreamError::Category::transientRetry, std::nullopt, 429)});

    EXPECT_EQ(eventsOf(R"({"type":"system","subtype":"task_progress","task_id":"t","description":"   ","workflow_progress":[{"type":"workflow_agent","state":"done"},{"type":"workflow_agent","state":"done"},{"type":"workflow_agent","state":"running"},{"type":"note","state":"done"}]})"),
              (QList<Event>{Event{Event::TurnActivityStarted{}},
                            Event{Event::BackgroundTaskProgress{
                                u"t"_qs, AgentBackgroundTask::Progress{std::nullopt, 2, 3}}}}));
    EXPECT_EQ(eventsOf(R"({"type":"system","subtype":"task_progress","task_id":"t","description":" Step one\n"})"),
              (QList<Event>{Event{Event::TurnActivityStarted{}},
                            Event{Event::BackgroundTaskProgress{
                                u"t"_qs, AgentBackgroundTask::Progress{u"Step one"_qs, 0, 0}}}}));
}
