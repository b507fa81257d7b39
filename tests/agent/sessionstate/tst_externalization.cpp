#include "agent/agentmessage.h"
#include "agent/agentsessionstate.h"
#include "agent/sessionstate/agentmessagedetailredaction.h"
#include "agent/sessionstate/agentmessagedetailstore.h"
#include "core/uuidcoding.h"
#include "sessionstatetestsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using SavedMessage = AgentSessionState::SavedMessage;
using SavedBlock = SavedMessage::SavedBlock;
using BlockType = SavedBlock::BlockType;

static const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

static SavedBlock block(BlockType type, std::optional<QString> text = std::nullopt)
{
    SavedBlock b;
    b.id = QUuid::createUuid();
    b.type = type;
    b.text = std::move(text);
    return b;
}

static SavedBlock toolBlock(const QString &name, AgentJSONValue::Object input,
                            std::optional<QString> output, std::optional<QString> toolID)
{
    SavedBlock b = block(BlockType::toolUse);
    b.toolName = name;
    if (!input.isEmpty())
        b.toolInput = std::move(input);
    b.toolOutput = std::move(output);
    b.toolID = std::move(toolID);
    return b;
}

static SavedMessage saved(SavedMessage::Role role, QList<SavedBlock> blocks, bool withID = true)
{
    SavedMessage m;
    if (withID)
        m.id = QUuid::createUuid();
    m.role = role;
    m.timestamp = when;
    m.blocks = std::move(blocks);
    return m;
}

static QString detailsFolder()
{
    return AgentSessionState::storageDirectory() + "/details";
}

TEST(DetailExternalization, WhatMovesAndWhatStays)
{
    test::FreshDataRoot root;
    const AgentJSONValue::Object input{{"command", AgentJSONValue::string("make")}};
    SavedBlock noID = toolBlock("Bash", input, "built", std::nullopt);
    noID.toolIsError.reset();
    SavedBlock withoutBlockID = block(BlockType::thinking, "");
    withoutBlockID.id.reset();
    AgentSessionState state;
    state.sessionID = "session";
    state.initialPromptInputTokens = 12;
    state.totalInputTokens = 3;
    state.messages = {
        saved(SavedMessage::Role::user, {block(BlockType::text, "hi")}, false),
        saved(SavedMessage::Role::assistant,
              {block(BlockType::text, "answer"), block(BlockType::thinking, "deep"),
               withoutBlockID, toolBlock("TodoWrite", input, "big", "todo"),
               toolBlock("Read", {}, std::nullopt, "none"), toolBlock("Read", {}, "out", ""),
               noID},
              false),
    };

    const AgentSessionState out = state.externalizedDetails("k", "plan", false);
    EXPECT_EQ(out.detailStorageVersion, 1);
    EXPECT_EQ(out.initialPromptInputTokens, 12);
    EXPECT_EQ(out.totalInputTokens, 3);
    EXPECT_EQ(out.messages[0], state.messages[0]); // a user message without id keeps none

    const SavedMessage &assistant = out.messages[1];
    ASSERT_TRUE(assistant.id);
    const QString messageID = UUIDCoding::string(*assistant.id);
    const QList<SavedBlock> &b = assistant.blocks;
    EXPECT_EQ(b[0], state.messages[1].blocks[0]);
    EXPECT_FALSE(b[1].text);
    EXPECT_EQ(b[1].detailReference,
              (AgentMessageDetailReference{"k__plan", "session", messageID,
                                           UUIDCoding::string(*b[1].id)}));
    EXPECT_TRUE(b[2].id); // an empty thinking block stays, with an id now
    EXPECT_FALSE(b[2].detailReference);
    EXPECT_EQ(b[3].toolOutput, "big"); // TodoWrite stays inline
    EXPECT_FALSE(b[4].detailReference);
    EXPECT_EQ(b[5].detailReference->detailID, "");
    EXPECT_EQ(b[6].detailReference->detailID, UUIDCoding::string(*b[6].id));
    EXPECT_FALSE(b[6].toolInput);
    EXPECT_FALSE(b[6].toolOutput);
    EXPECT_FALSE(b[6].toolIsError);

    const auto emptyInput = AgentMessageDetailStore::load(*b[5].detailReference);
    ASSERT_TRUE(emptyInput);
    EXPECT_FALSE(emptyInput->toolInput);
    EXPECT_EQ(emptyInput->toolOutput, "out");
    const auto shell = AgentMessageDetailStore::load(*b[6].detailReference);
    EXPECT_EQ(shell->toolInput, input);
    EXPECT_EQ(shell->toolIsError, false);

    // Externalising the result again writes nothing and changes nothing.
    EXPECT_EQ(out.externalizedDetails("k", "plan", true), out);
}

TEST(DetailExternalization, RewritesOnlyTheLatestAssistantWhenAsked)
{
    test::FreshDataRoot root;
    AgentSessionState state;
    state.sessionID = "s";
    state.messages = {saved(SavedMessage::Role::assistant, {block(BlockType::thinking, "one")}),
                      saved(SavedMessage::Role::assistant, {block(BlockType::thinking, "two")}),
                      saved(SavedMessage::Role::user, {block(BlockType::text, "later")})};
    const AgentSessionState first = state.externalizedDetails("k", "", false);
    const auto fileOf = [&](int message) -> QString {
        const AgentMessageDetailReference r = *first.messages[message].blocks[0].detailReference;
        return detailsFolder() + "/k/s/" + r.messageID + "/"
            + AgentMessageDetailStore::safeDetailID(r.detailID) + ".json";
    };
    for (int message : {0, 1})
        test::writeFile(fileOf(message), "mark");

    state.externalizedDetails("k", "", false);
    EXPECT_EQ(test::readFile(fileOf(0)), "mark");
    EXPECT_EQ(test::readFile(fileOf(1)), "mark");
    state.externalizedDetails("k", "", true);
    EXPECT_EQ(test::readFile(fileOf(0)), "mark");
    EXPECT_NE(test::readFile(fileOf(1)), "mark");
}

TEST(DetailExternalization, AFailedStoreKeepsTheDetailsInline)
{
    test::FreshDataRoot root;
    test::writeFile(detailsFolder(), "a file where the folder belongs");
    SavedBlock bare = block(BlockType::thinking, "thought");
    bare.id.reset();
    const SavedMessage message = saved(SavedMessage::Role::assistant, {bare}, false);
    const SavedMessage out = AgentSessionState::externalizedMessage(message, "k", "s", false);
    ASSERT_TRUE(out.id);
    EXPECT_EQ(out.blocks[0].text, "thought");
    EXPECT_FALSE(out.blocks[0].detailReference);
    EXPECT_TRUE(out.blocks[0].id);
}

TEST(DetailExternalization, RedactionsNameTheBlocksNowInSideFiles)
{
    test::FreshDataRoot root;
    const AgentJSONValue::Object input{{"file_path", AgentJSONValue::string("/a/b.swift")}};
    const auto toolUse = [&](const QString &name) {
        AgentToolUse use;
        use.id = QUuid::createUuid().toString();
        use.toolName = name;
        use.input = input;
        use.status = AgentToolUse::Status::completed;
        return AgentContentBlock{AgentContentBlock::ToolUse{QUuid::createUuid(), use}};
    };
    AgentMessage finished(QUuid::createUuid(), AgentMessageRole::assistant, when,
                          {{AgentContentBlock::Text{QUuid::createUuid(), "t"}},
                           {AgentContentBlock::Thinking{QUuid::createUuid(), "why"}},
                           toolUse("Read"), toolUse("TodoWrite")});
    finished.setStreaming(false);
    AgentMessage streaming(QUuid::createUuid(), AgentMessageRole::assistant, when,
                           {{AgentContentBlock::Thinking{QUuid::createUuid(), "so far"}}}, true);
    AgentMessage plain(QUuid::createUuid(), AgentMessageRole::assistant, when,
                       {{AgentContentBlock::Text{QUuid::createUuid(), "only text"}}});
    const QList<AgentMessage> live{finished, streaming, plain};

    const AgentSessionState written
        = AgentSessionState::from("s", {}, {}, live, {}, {}, {}).externalizedDetails("k", "",
                                                                                      true);
    const auto redactions = AgentSessionState::detailRedactions(live, written.messages);
    ASSERT_EQ(redactions.size(), 1);
    const AgentMessageDetailRedaction &r = redactions.first();
    EXPECT_EQ(r.messageID, finished.id());
    EXPECT_EQ(r.renderIdentity, finished.renderIdentity());
    EXPECT_EQ(r.renderRevision, 1u);
    ASSERT_EQ(r.blocks.size(), 2);
    EXPECT_EQ(r.blocks[0].id, finished.contentBlocks()[1].id());
    EXPECT_TRUE(
        std::holds_alternative<AgentMessageDetailRedaction::Reasoning>(r.blocks[0].detail));
    const auto &tool = std::get<AgentMessageDetailRedaction::Tool>(r.blocks[1].detail);
    EXPECT_EQ(tool.summary, "Read b.swift");
    EXPECT_EQ(tool.reference, written.messages[0].blocks[2].detailReference);

    // Persisted copies without ids match nothing.
    QList<SavedMessage> anonymous = written.messages;
    anonymous[0].id.reset();
    EXPECT_TRUE(AgentSessionState::detailRedactions(live, anonymous).isEmpty());
}
