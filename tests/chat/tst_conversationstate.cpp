#include "chat/conversationstate.h"
#include "core/kestrunelogger.h"
#include "support/streameventfixture.h"
#include "support/testsupport.h"

#include <algorithm>
#include <mutex>

using namespace kestrune;
using namespace Qt::StringLiterals;

namespace {

using Event = AgentStreamEvent;
using Block = Event::StreamContentBlock;
using Delta = Event::StreamDelta;
using Status = AgentToolUse::Status;

QString statusWord(Status status)
{
    switch (status) {
    case Status::pending: return u"pending"_s;
    case Status::running: return u"running"_s;
    case Status::completed: return u"completed"_s;
    case Status::failed: return u"failed"_s;
    }
    return {};
}

// One line per block, so a transcript compares as a list of readable texts.
QStringList describe(const AgentMessage &message)
{
    QStringList lines;
    for (const AgentContentBlock &block : message.contentBlocks()) {
        if (const auto *text = std::get_if<AgentContentBlock::Text>(&block.value)) {
            lines << u"text: "_s + text->text;
        } else if (const auto *thinking = std::get_if<AgentContentBlock::Thinking>(&block.value)) {
            lines << u"thinking: "_s + thinking->text;
        } else if (const auto *use = std::get_if<AgentContentBlock::ToolUse>(&block.value)) {
            const AgentToolUse &call = use->toolUse;
            QString line = u"tool "_s + call.id + u' ' + call.toolName + u' '
                           + statusWord(call.status);
            if (call.parentAgentId)
                line += u" in "_s + *call.parentAgentId;
            lines << line;
        } else if (const auto *result = std::get_if<AgentContentBlock::ToolResult>(&block.value)) {
            lines << u"result "_s + result->toolUseID;
        }
    }
    return lines;
}

AgentToolUse toolCall(const AgentMessage &message, const QString &id)
{
    for (const AgentContentBlock &block : message.contentBlocks()) {
        if (const auto call = block.toolUseContent(); call && call->id == id)
            return *call;
    }
    ADD_FAILURE() << "no tool call " << id.toStdString();
    return {};
}

Event start(qint64 index, Block block)
{
    return {Event::ContentBlockStart{index, std::move(block)}};
}
Event delta(qint64 index, Delta value)
{
    return {Event::ContentBlockDelta{index, std::move(value)}};
}
Event stop(qint64 index) { return {Event::ContentBlockStop{index}}; }
Block toolUse(const QString &id, const QString &name, AgentJSONValue::Object input = {})
{
    return {Block::ToolUse{id, name, std::move(input)}};
}

class ConversationStateTest : public ::testing::Test
{
protected:
    // Reduces a whole fixture, keeping every result.
    void play(const QString &fixture, const QSet<QString> &hidden = {})
    {
        for (const Event &event : test::streamEventFixture(fixture))
            results.append(state.reduce(event, messages, hidden));
    }
    ConversationState::ReduceResult reduce(const Event &event, const QSet<QString> &hidden = {})
    {
        return state.reduce(event, messages, hidden);
    }
    QStringList activities() const
    {
        QStringList texts;
        for (const auto &result : results) {
            if (result.activity)
                texts << *result.activity;
        }
        return texts;
    }

    ConversationState state;
    QList<AgentMessage> messages;
    QList<ConversationState::ReduceResult> results;
};

TEST_F(ConversationStateTest, StreamedToolCallSplitsTheOpenTextAndCompletesFromItsResult)
{
    play(u"text-tool-text.jsonl"_s);

    ASSERT_EQ(messages.size(), 1);
    const AgentMessage &message = messages.front();
    EXPECT_EQ(message.role(), AgentMessageRole::assistant);
    EXPECT_TRUE(message.isStreaming());
    EXPECT_EQ(describe(message), (QStringList{u"text: Let me look."_s, u"tool t1 Bash completed"_s,
                                              u"text:  Done."_s, u"result t1"_s}));
    const AgentToolUse call = toolCall(message, u"t1"_s);
    EXPECT_EQ(call.input.value(u"command"_s).stringValue(), u"ls -la"_s);
    EXPECT_EQ(call.input.value(u"timeout"_s).integerValue(), 9007199254740993);
    EXPECT_EQ(call.output, u"a.txt"_s);
    EXPECT_FALSE(call.isError);

    // Only the first event opens the message; later message starts of the turn reuse it.
    EXPECT_EQ(results.front().startedAssistantMessageID, message.id());
    EXPECT_EQ(std::count_if(results.cbegin(), results.cend(),
                            [](const auto &r) { return r.startedAssistantMessageID.has_value(); }),
              1);
    // The summary is taken when the call starts, before its input has streamed.
    EXPECT_EQ(activities(), (QStringList{u"Writing..."_s, u"Bash"_s, u"Working..."_s,
                                         u"Working..."_s}));
    EXPECT_EQ(std::count_if(results.cbegin(), results.cend(),
                            [](const auto &r) { return r.didMutateContent; }),
              3);
    // Appends: text, tool, continuation, result; replacements: finished input, result status;
    // in-place growth: three text deltas.
    EXPECT_EQ(message.renderRevision(), 9u);
    EXPECT_TRUE(state.streamingContentBlockIndices.isEmpty());
    EXPECT_EQ(state.currentAssistantMessageIndex, 0);
}

TEST_F(ConversationStateTest, ToolCallsBelongToTheInnermostRunningAgent)
{
    play(u"nested-agent.jsonl"_s);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(describe(messages.front()),
              (QStringList{u"text: Planning."_s, u"tool a1 Agent completed"_s,
                           u"tool r1 Read completed in a1"_s, u"tool a2 Agent completed"_s,
                           u"tool g1 Grep completed in a2"_s, u"result g1"_s, u"result a2"_s,
                           u"result r1"_s, u"tool b1 Bash running in a1"_s, u"result a1"_s,
                           u"tool l1 Glob running"_s}));
    EXPECT_TRUE(state.activeAgentStack.isEmpty());
    EXPECT_EQ(activities().mid(1, 2), (QStringList{u"Agent: Explore"_s, u"Read App.swift"_s}));
}

TEST_F(ConversationStateTest, TheApplicationsOwnAndHiddenToolsStayOutOfTheTranscript)
{
    play(u"hidden-tools.jsonl"_s, {u"ExitPlanMode"_s});

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(describe(messages.front()), QStringList{u"text: Asking."_s});
    EXPECT_EQ(messages.front().renderRevision(), 1u);
    // A snapshot skips hidden calls without recording them.
    EXPECT_EQ(state.hiddenToolIDs, (QSet<QString>{u"h1"_s, u"h2"_s, u"h3"_s}));
    EXPECT_EQ(activities(), (QStringList{u"Writing..."_s, u"Working..."_s, u"Working..."_s}));
}

TEST_F(ConversationStateTest, TaskListsAndPlanFilesAreReportedWhenTheirStreamedBlockStops)
{
    play(u"todo-and-plan.jsonl"_s);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(describe(messages.front()),
              (QStringList{u"text: Plan:"_s, u"tool w1 TodoWrite running"_s,
                           u"tool p1 Write running"_s, u"text: "_s}));
    QList<QList<TodoTaskSnapshot>> taskLists;
    QList<std::pair<QString, QString>> plans;
    for (const auto &result : results) {
        if (result.todoTasks)
            taskLists << *result.todoTasks;
        if (result.detectedPlanFilePath)
            plans << std::pair{*result.detectedPlanFilePath, result.detectedPlanMarkdown.value()};
    }
    // The stray element still counts for the generated id's position; a number is no id.
    const QList<TodoTaskSnapshot> expected{
        {u"a"_s, u"Build"_s, u"in_progress"_s, u"me"_s},
        {u"todo-w1-2"_s, u"Test"_s, u"pending"_s, std::nullopt},
    };
    EXPECT_EQ(taskLists, QList<QList<TodoTaskSnapshot>>{expected});
    EXPECT_FALSE(results.at(2).todoTasks) << "not when the call starts";
    EXPECT_EQ(plans, (QList<std::pair<QString, QString>>{
                         {u"/home/u/.claude/plans/calm-river.md"_s, u"# Plan\n1. Build"_s}}));
    EXPECT_EQ(ConversationState::latestTodoTasks(messages), expected);
}

TEST_F(ConversationStateTest, SnapshotsCompleteTheStreamedMessageWithoutRepeatingIt)
{
    const auto events = test::streamEventFixture(u"snapshot.jsonl"_s);
    ASSERT_EQ(events.size(), 8);
    for (qsizetype i = 0; i < 6; ++i)
        reduce(events.at(i));
    const QUuid streamedTextID = messages.front().contentBlocks().front().id();

    const auto first = reduce(events.at(6));
    EXPECT_EQ(describe(messages.front()),
              (QStringList{u"text: Hello there"_s, u"tool t1 Read completed"_s,
                           u"tool t2 Bash running"_s, u"tool t3 TodoWrite running"_s,
                           u"tool p1 Write running"_s}));
    EXPECT_EQ(messages.front().contentBlocks().front().id(), streamedTextID);
    EXPECT_EQ(toolCall(messages.front(), u"t1"_s).output, u"contents"_s);
    EXPECT_TRUE(first.didMutateContent);
    EXPECT_FALSE(first.startedAssistantMessageID);
    EXPECT_EQ(first.activity, u"Write x.md"_s);
    EXPECT_EQ(first.todoTasks, (QList<TodoTaskSnapshot>{
                                   {u"todo-t3-0"_s, u"Ship"_s, u"pending"_s, std::nullopt}}));
    EXPECT_FALSE(first.detectedPlanFilePath) << "plans come only from streamed writes";

    const quint64 revision = messages.front().renderRevision();
    const auto second = reduce(events.at(7));
    EXPECT_EQ(second, ConversationState::ReduceResult{});
    EXPECT_EQ(messages.front().renderRevision(), revision);
    EXPECT_EQ(toolCall(messages.front(), u"t1"_s).status, Status::completed);
}

TEST_F(ConversationStateTest, EventsForUnknownIndicesOrWithoutAMessageChangeNothing)
{
    EXPECT_EQ(reduce(delta(0, {Delta::TextDelta{u"early"_s}})), ConversationState::ReduceResult{});
    EXPECT_EQ(reduce(stop(3)), ConversationState::ReduceResult{});
    EXPECT_TRUE(messages.isEmpty());

    reduce(start(0, {Block::Text{u"a"_s}}));
    EXPECT_EQ(reduce(delta(5, {Delta::TextDelta{u"lost"_s}})), ConversationState::ReduceResult{});
    EXPECT_EQ(reduce(Event{Event::ActivityStatus{u"busy"_s}}), ConversationState::ReduceResult{});

    // A text delta aimed at a tool call appends nothing but still reports a change.
    reduce(start(1, toolUse(u"t1"_s, u"Bash"_s)));
    const quint64 revision = messages.front().renderRevision();
    EXPECT_TRUE(reduce(delta(1, {Delta::TextDelta{u"x"_s}})).didMutateContent);
    EXPECT_EQ(messages.front().renderRevision(), revision);
    EXPECT_EQ(describe(messages.front()),
              (QStringList{u"text: a"_s, u"tool t1 Bash running"_s, u"text: "_s}));

    // When the session dropped the message, new blocks are dropped too.
    messages.clear();
    reduce(start(2, {Block::Text{u"gone"_s}}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ConversationStateTest, InputThatIsNotAJsonObjectLeavesTheCallsInputAlone)
{
    const AgentJSONValue::Object initial{{u"command"_s, AgentJSONValue::string(u"pwd"_s)}};
    for (const QString &json : {u"{\"command\": "_s, u"[1, 2]"_s, u"\"text\""_s, QString()}) {
        SCOPED_TRACE(json.toStdString());
        ConversationState fresh;
        QList<AgentMessage> list;
        fresh.reduce(start(0, toolUse(u"t1"_s, u"Bash"_s, initial)), list, {});
        if (!json.isEmpty())
            fresh.reduce(delta(0, {Delta::InputJSONDelta{json}}), list, {});
        const quint64 revision = list.front().renderRevision();
        EXPECT_EQ(fresh.reduce(stop(0), list, {}), ConversationState::ReduceResult{});
        EXPECT_EQ(toolCall(list.front(), u"t1"_s).input, initial);
        EXPECT_EQ(list.front().renderRevision(), revision + 1);
    }
}

struct WarningSink : DiagnosticsSink
{
    void record(const DiagnosticsRecord &record) override
    {
        std::lock_guard lock(mutex);
        records.append(record);
    }
    std::mutex mutex;
    QList<DiagnosticsRecord> records;
};

TEST_F(ConversationStateTest, ResultsMarkTheNewestMatchingCallAndWarnOfMissingApprovals)
{
    const auto sink = std::make_shared<WarningSink>();
    KestruneLogger::installDiagnosticsSink(sink);
    reduce(start(0, toolUse(u"t1"_s, u"Bash"_s)));
    reduce(start(1, {Block::ToolResult{u"t1"_s, u"Bash requires approval"_s, true}}));
    reduce(start(2, {Block::ToolResult{u"unknown"_s, u"?"_s, false}}));
    KestruneLogger::installDiagnosticsSink(nullptr);

    EXPECT_EQ(describe(messages.front()),
              (QStringList{u"tool t1 Bash failed"_s, u"result t1"_s, u"result unknown"_s}));
    const AgentToolUse call = toolCall(messages.front(), u"t1"_s);
    EXPECT_TRUE(call.isError);
    EXPECT_EQ(call.output, u"Bash requires approval"_s);
    ASSERT_EQ(sink->records.size(), 1);
    EXPECT_EQ(sink->records.front().level, DiagnosticsRecord::Level::warning);
    EXPECT_EQ(sink->records.front().category, u"ConversationState"_s);
    EXPECT_EQ(sink->records.front().message,
              u"Tool t1 returned 'requires approval' error — permission_request may not have "
              u"been emitted"_s);
}

TEST_F(ConversationStateTest, ThinkingContinuesAfterAToolCallInTheOrderItWasOpened)
{
    reduce(start(0, {Block::Thinking{u"think"_s}}));
    reduce(start(1, {Block::Text{u"say"_s}}));
    reduce(start(2, toolUse(u"t1"_s, u"Read"_s)));
    reduce(delta(1, {Delta::TextDelta{u" more"_s}}));
    reduce(delta(0, {Delta::ThinkingDelta{u" again"_s}}));
    EXPECT_EQ(describe(messages.front()),
              (QStringList{u"thinking: think"_s, u"text: say"_s, u"tool t1 Read running"_s,
                           u"thinking:  again"_s, u"text:  more"_s}));
}

TEST_F(ConversationStateTest, ATurnResetKeepsOnlyTheHiddenToolIDs)
{
    reduce(start(0, toolUse(u"a1"_s, u"Agent"_s)));
    reduce(start(1, toolUse(u"h1"_s, u"kestrune_notify"_s)));
    state.resetForNewTurn();
    EXPECT_FALSE(state.currentAssistantMessageIndex);
    EXPECT_TRUE(state.activeAgentStack.isEmpty());
    EXPECT_TRUE(state.streamingContentBlockIndices.isEmpty());
    EXPECT_TRUE(state.accumulatedInputJSON.isEmpty());
    EXPECT_EQ(state.hiddenToolIDs, QSet<QString>{u"h1"_s});
    EXPECT_TRUE(reduce(Event{Event::MessageStart{}}).startedAssistantMessageID);
    EXPECT_EQ(messages.size(), 2);
}

TEST(ConversationStateHelpers, TaskListsNeedATodosArray)
{
    const auto input = [](const char *json) {
        return AgentJSONValue::fromJsonObject(test::jsonObject(json));
    };
    EXPECT_EQ(ConversationState::todoTasks(input(R"({"todos": []})"), u"w"_s),
              QList<TodoTaskSnapshot>{});
    EXPECT_FALSE(ConversationState::todoTasks(input(R"({"todos": {"id": "a"}})"), u"w"_s));
    EXPECT_FALSE(ConversationState::todoTasks(input(R"({})"), u"w"_s));
    EXPECT_EQ(ConversationState::todoTasks(
                  input(R"({"todos": [{"status": null, "owner": 3, "content": "c"}]})"), u"w"_s),
              (QList<TodoTaskSnapshot>{{u"todo-w-0"_s, u"c"_s, u"pending"_s, std::nullopt}}));
}

TEST(ConversationStateHelpers, PlanWritesNeedAPlansPathAndContent)
{
    struct Case { const char16_t *name; const char *input; bool isPlan; };
    const Case cases[] = {
        {u"Write", R"({"file_path": "/h/.claude/plans/a.md", "content": "x"})", true},
        {u"Write", R"({"file_path": "/h/.claude/a.md", "content": "x"})", false},
        {u"Write", R"({"file_path": "/h/.claude/plans/a.md", "content": ""})", false},
        {u"Write", R"({"file_path": "/h/.claude/plans/a.md"})", false},
        {u"Edit", R"({"file_path": "/h/.claude/plans/a.md", "content": "x"})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        AgentToolUse call;
        call.toolName = QString::fromUtf16(c.name);
        call.input = AgentJSONValue::fromJsonObject(test::jsonObject(c.input));
        EXPECT_EQ(ConversationState::planFileWrite(call).has_value(), c.isPlan);
    }
}

TEST(ConversationStateHelpers, LatestTasksComeFromTheNewestAssistantTaskList)
{
    const auto message = [](AgentMessageRole role, const QString &id, const char *input) {
        AgentToolUse call;
        call.id = id;
        call.toolName = u"TodoWrite"_s;
        call.input = AgentJSONValue::fromJsonObject(test::jsonObject(input));
        return AgentMessage(QUuid::createUuid(), role, QDateTime::currentDateTimeUtc(),
                            {AgentContentBlock{AgentContentBlock::ToolUse{QUuid::createUuid(),
                                                                          call}}});
    };
    const QList<AgentMessage> messages{
        message(AgentMessageRole::assistant, u"old"_s, R"({"todos": [{"content": "a"}]})"),
        message(AgentMessageRole::assistant, u"bad"_s, R"({"todos": "none"})"),
        message(AgentMessageRole::user, u"user"_s, R"({"todos": [{"content": "u"}]})"),
    };
    EXPECT_EQ(ConversationState::latestTodoTasks(messages),
              (QList<TodoTaskSnapshot>{{u"todo-old-0"_s, u"a"_s, u"pending"_s, std::nullopt}}));
    EXPECT_TRUE(ConversationState::latestTodoTasks({}).isEmpty());
}

} // namespace
