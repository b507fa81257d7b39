#include "agent/agentcostinfo.h"
#include "agent/agentinternalmessage.h"
#include "agent/agentmessage.h"
#include "agent/agentsessionstate.h"
#include "support/testsupport.h"

using namespace kestrune;
using SavedMessage = AgentSessionState::SavedMessage;
using SavedBlock = SavedMessage::SavedBlock;
using BlockType = SavedBlock::BlockType;

static const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

static AgentMessage message(AgentMessageRole role, QList<AgentContentBlock> blocks,
                            QList<AgentAttachment> attachments = {})
{
    return AgentMessage(QUuid::createUuid(), role, when, std::move(blocks), false, std::nullopt,
                        std::move(attachments));
}

static AgentContentBlock text(const QString &t)
{
    return {AgentContentBlock::Text{QUuid::createUuid(), t}};
}

static AgentContentBlock tool(AgentToolUse use)
{
    return {AgentContentBlock::ToolUse{QUuid::createUuid(), std::move(use)}};
}

static AgentAttachment attachment(const QString &name)
{
    return {QUuid::createUuid(), name, "image/png", "/store/" + name, "AA", false, false, 42};
}

TEST(SavedMessages, BlocksSaveByTheirKind)
{
    const AgentMessageDetailReference reference{"s", "e", "m", "d"};
    AgentToolUse shell{"call-1", "Bash", {{"command", AgentJSONValue::string("ls -la")}},
                       AgentToolUse::Status::pending, "out", false, "agent-2"};
    AgentToolUse bare{"call-2", "Custom", {}, AgentToolUse::Status::failed, std::nullopt, true,
                      std::nullopt, "restored"};
    AgentMessage live(QUuid::createUuid(), AgentMessageRole::assistant, when,
                      {text("a"), {AgentContentBlock::Thinking{QUuid::createUuid(), "t"}},
                       {AgentContentBlock::ThinkingReference{QUuid::createUuid(), reference}},
                       tool(shell), tool(bare),
                       {AgentContentBlock::ToolResult{QUuid::createUuid(), "call-1", "x", true}}},
                      true, AgentCostInfo{1, 2}, {}, AgentMessageDeliveryStatus::queued, "api",
                      AgentMessageOrigin::internalPlumbing(), "sent");

    const SavedMessage saved = AgentSessionState::savedMessages({live}).first();
    EXPECT_EQ(saved.id, live.id());
    EXPECT_FALSE(saved.attachments);
    EXPECT_EQ(saved.providerText, "sent");
    ASSERT_EQ(saved.blocks.size(), 6);
    for (qsizetype i = 0; i < 6; ++i)
        EXPECT_EQ(saved.blocks[i].id, live.contentBlocks()[i].id());

    EXPECT_EQ(saved.blocks[1].type, BlockType::thinking);
    EXPECT_EQ(saved.blocks[2].toJson().keys(), QStringList({"detailReference", "id", "type"}));
    const SavedBlock &shellBlock = saved.blocks[3];
    EXPECT_EQ(shellBlock.toolStatus, "running");
    EXPECT_EQ(shellBlock.toolSummary, "Bash: ls -la");
    EXPECT_EQ(shellBlock.toolID, "call-1");
    EXPECT_EQ(shellBlock.toolIsError, false);
    EXPECT_EQ(shellBlock.parentAgentId, "agent-2");
    const SavedBlock &bareBlock = saved.blocks[4];
    EXPECT_FALSE(bareBlock.toolInput); // an empty input is left out
    EXPECT_EQ(bareBlock.toolSummary, "restored");
    EXPECT_EQ(bareBlock.toolStatus, "failed");
    EXPECT_EQ(saved.blocks[5].toJson().keys(), QStringList({"id", "type"}));

    // Restoring: the result block is gone, unfinished tools read as completed, live-only state
    // is reset and every restore makes a new render identity.
    const QList<AgentMessage> first = AgentSessionState::restoredMessages({saved});
    const QList<AgentMessage> second = AgentSessionState::restoredMessages({saved});
    ASSERT_EQ(first.size(), 1);
    const AgentMessage &back = first.first();
    EXPECT_EQ(back.id(), live.id());
    EXPECT_EQ(back.contentBlocks().size(), 5);
    EXPECT_FALSE(back.isStreaming());
    EXPECT_FALSE(back.costInfo());
    EXPECT_FALSE(back.deliveryStatus());
    EXPECT_FALSE(back.apiMessageID());
    EXPECT_EQ(back.renderRevision(), 0u);
    EXPECT_NE(back.renderIdentity(), second.first().renderIdentity());
    EXPECT_TRUE(back.isInternalPlumbing());
    EXPECT_TRUE(std::holds_alternative<AgentContentBlock::ThinkingReference>(
        back.contentBlocks()[2].value));
    EXPECT_EQ(back.contentBlocks()[3].toolUseContent()->status, AgentToolUse::Status::completed);
    EXPECT_EQ(back.contentBlocks()[4].toolUseContent()->status, AgentToolUse::Status::failed);
    EXPECT_TRUE(back.contentBlocks()[4].toolUseContent()->input.isEmpty());
}

TEST(SavedMessages, WhichMessagesSurviveARestore)
{
    const auto restoredCount = [](const AgentMessage &m) {
        return AgentSessionState::restoredMessages(AgentSessionState::savedMessages({m})).size();
    };
    EXPECT_EQ(restoredCount(message(AgentMessageRole::user, {text("")})), 0);
    EXPECT_EQ(restoredCount(message(AgentMessageRole::user, {})), 0);
    EXPECT_EQ(restoredCount(message(AgentMessageRole::system, {})), 1);

    const AgentMessage withFiles
        = message(AgentMessageRole::user, {}, {attachment("a.png"), attachment("b.png")});
    const QList<AgentMessage> restored
        = AgentSessionState::restoredMessages(AgentSessionState::savedMessages({withFiles}));
    ASSERT_EQ(restored.size(), 1);
    ASSERT_EQ(restored.first().attachments().size(), 2);
    EXPECT_NE(restored.first().attachments()[0].id, withFiles.attachments()[0].id);
    EXPECT_EQ(restored.first().attachments()[1].storedURL, "/store/b.png");
    EXPECT_EQ(restored.first().attachments()[1].byteSize, 42);
}

TEST(SavedMessages, MissingSavedValuesGetDefaults)
{
    const auto saved = SavedMessage::fromJson(test::jsonObject(
        R"({"role":"assistant","timestamp":"2026-01-02T03:04:05Z","blocks":[)"
        R"({"type":"toolUse","toolStatus":"weird"},{"type":"thinking","text":""},)"
        R"({"type":"text","text":"x","detailReference":)"
        R"({"storageID":"s","sessionID":"e","messageID":"m","detailID":"d"}}],)"
        R"("attachments":[{"originalFilename":"f","mimeType":"m","storedPath":"/p"}]})"));
    ASSERT_TRUE(saved);
    const QList<AgentMessage> first = AgentSessionState::restoredMessages({*saved});
    const QList<AgentMessage> second = AgentSessionState::restoredMessages({*saved});
    ASSERT_EQ(first.size(), 1);
    EXPECT_NE(first.first().id(), second.first().id()); // no saved id: a new one each time
    const AgentMessage &m = first.first();
    ASSERT_EQ(m.contentBlocks().size(), 2); // the empty thinking block is dropped
    const AgentToolUse use = *m.contentBlocks()[0].toolUseContent();
    EXPECT_EQ(use.toolName, "Unknown");
    EXPECT_EQ(use.id.size(), 36);
    EXPECT_EQ(use.id, use.id.toUpper());
    EXPECT_EQ(use.status, AgentToolUse::Status::completed);
    EXPECT_EQ(m.attachments().first().byteSize, 0);
}

TEST(SessionStateRecord, FromLiveValuesAndHistoryCopies)
{
    const AgentSessionState state = AgentSessionState::from(
        "s", "m", std::nullopt, {message(AgentMessageRole::user, {text("hi")})},
        AgentCostInfo{10, 20, 5}, std::nullopt, 7);
    EXPECT_EQ(state.totalInputTokens, 10);
    EXPECT_EQ(state.totalOutputTokens, 20);
    EXPECT_EQ(state.initialPromptInputTokens, 7);
    EXPECT_FALSE(state.detailStorageVersion);
    EXPECT_LE(qAbs(state.lastActivityDate.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_TRUE(state.canResumeProviderSession());
    EXPECT_FALSE(state.seededTranscript());

    const AgentSessionState history = state.asHistoryOnly();
    EXPECT_EQ(history.messages, state.messages);
    EXPECT_FALSE(history.canResumeProviderSession());
    EXPECT_TRUE(state.asHistoryOnly(QList<SavedMessage>()).messages.isEmpty());
}

TEST(SessionStateRecord, SeededTranscriptLines)
{
    AgentToolUse use{"c", "Bash", {}, AgentToolUse::Status::completed};
    AgentSessionState state;
    state.providerSessionIsResumable = false;
    state.messages = AgentSessionState::savedMessages({
        message(AgentMessageRole::user, {text(AgentInternalMessage::marked("hidden"))}),
        message(AgentMessageRole::system, {text("notice")}),
        message(AgentMessageRole::assistant, {tool(use)}),
    });
    EXPECT_FALSE(state.seededTranscript());

    state.messages += AgentSessionState::savedMessages({
        message(AgentMessageRole::user,
                {text("  hi "), {AgentContentBlock::ToolResult{QUuid::createUuid(), "c", "", 0}}}),
        message(AgentMessageRole::assistant,
                {text("a"), {AgentContentBlock::Thinking{QUuid::createUuid(), "ignored"}},
                 text("b")}),
    });
    EXPECT_EQ(state.seededTranscript(), "**User:** hi\n\n**You:** a\nb");
}
