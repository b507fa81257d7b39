#include "agent/agentinternalmessage.h"
#include "agent/agentinterruptedturnstate.h"
#include "agent/agentmessageorigin.h"
#include "agent/agentsessionstate.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QTimeZone>

using namespace kestrune;
using SavedMessage = AgentSessionState::SavedMessage;
using SavedBlock = SavedMessage::SavedBlock;

static const char *const fullMessageJson =
    R"({"id":"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D","role":"user",)"
    R"("timestamp":"2026-01-02T03:04:05Z","providerText":"sent text",)"
    R"("origin":{"fixIssues":{"_0":{"presentation":"single","issues":[]}}},)"
    R"("attachments":[{"originalFilename":"a.png","mimeType":"image/png",)"
    R"("storedPath":"attachments/X","isDirectory":false,"isPackage":false,"byteSize":12,)"
    R"("sourcePath":"/tmp/a.png","thumbnailBase64":"AA"}],)"
    R"("blocks":[{"id":"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5E","type":"text","text":"hello"},)"
    R"({"type":"thinking","detailReference":)"
    R"({"storageID":"s","sessionID":"t","messageID":"m","detailID":"d"}},)"
    R"({"type":"toolUse","toolName":"Bash","toolSummary":"ls","toolID":"tool-1",)"
    R"("toolStatus":"failed","parentAgentId":"agent",)"
    R"("toolInput":{"command":"ls","n":9007199254740993},"toolOutput":"x","toolIsError":true},)"
    R"({"type":"toolResult"}]})";

TEST(SavedMessage, RoundTripsEveryField)
{
    const QJsonObject json = test::jsonObject(fullMessageJson);
    const auto message = SavedMessage::fromJson(json);
    ASSERT_TRUE(message) << message.error().description().toStdString();
    EXPECT_EQ(message->toJson(), json);
    EXPECT_EQ(message->blocks.size(), 4);
    EXPECT_EQ(message->blocks[2].toolInput->value("n").integerValue(), 9007199254740993LL);
    EXPECT_EQ(message->origin->kind(), AgentMessageOrigin::Kind::fixIssues);
    EXPECT_EQ(message->attachments->first().sourcePath, "/tmp/a.png");
    EXPECT_EQ(message->joinedText(), "hello");
}

TEST(SavedMessage, DefaultsAndRefusals)
{
    const auto bare = SavedMessage::fromJson(test::jsonObject(
        R"({"role":"system","blocks":[],"timestamp":"2026-01-02T03:04:05Z","origin":null,)"
        R"("attachments":[{"originalFilename":"f","mimeType":"m","storedPath":"/p"}]})"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->id);
    EXPECT_FALSE(bare->origin);
    EXPECT_FALSE(bare->attachments->first().isDirectory);
    EXPECT_FALSE(bare->attachments->first().byteSize);
    EXPECT_FALSE(bare->toJson().contains("id"));

    const struct
    {
        const char *json;
        const char *why;
    } refused[] = {
        {R"({"role":"User","blocks":[],"timestamp":"2026-01-02T03:04:05Z"})", "role case"},
        {R"({"role":"user","timestamp":"2026-01-02T03:04:05Z"})", "no blocks"},
        {R"({"role":"user","blocks":[{"type":"image"}],"timestamp":"2026-01-02T03:04:05Z"})",
         "block type"},
        {R"({"role":"user","blocks":[],"timestamp":"2026-01-02T03:04:05.5Z"})", "fraction"},
        {R"({"role":"user","blocks":[],"timestamp":"2026-01-02T03:04:05Z",)"
         R"("attachments":[{"originalFilename":"f","mimeType":"m"}]})",
         "attachment without storedPath"},
        {R"({"role":"user","blocks":[],"timestamp":"2026-01-02T03:04:05Z","origin":{}})",
         "empty origin"},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(SavedMessage::fromJson(test::jsonObject(c.json))) << c.why;
}

TEST(AgentMessageOrigin, DecodingRules)
{
    const auto crowd = AgentMessageOrigin::fromJson(
        test::jsonObject(R"({"crowd":{"_0":{"author":"A","kind":"result","source":"s"},)"
                         R"("extra":1},"unknown":true})"));
    ASSERT_TRUE(crowd);
    EXPECT_EQ(crowd->toJson(),
              test::jsonObject(R"({"crowd":{"_0":{"author":"A","kind":"result","source":"s"}}})"));
    EXPECT_TRUE(AgentMessageOrigin::fromJson(
                    test::jsonObject(R"({"internalPlumbing":{"noise":1}})"))
                    ->isInternalPlumbing());

    for (const char *json : {R"({})", R"({"fixIssues":{"_0":{}},"crowd":{"_0":{}}})",
                             R"({"somethingElse":{}})"}) {
        const auto refused = AgentMessageOrigin::fromJson(test::jsonObject(json));
        ASSERT_FALSE(refused) << json;
        EXPECT_EQ(refused.error().message, "Invalid number of keys found, expected one.");
    }
    EXPECT_FALSE(AgentMessageOrigin::fromJson(test::jsonObject(R"({"internalPlumbing":[]})")));
    EXPECT_FALSE(AgentMessageOrigin::fromJson(test::jsonObject(R"({"internalPlumbing":"x"})")));
    const auto noPayload
        = AgentMessageOrigin::fromJson(test::jsonObject(R"({"reviewComments":{}})"));
    ASSERT_FALSE(noPayload);
    EXPECT_EQ(noPayload.error().kind, JsonError::Kind::missingKey);
}

static SavedMessage message(SavedMessage::Role role, QStringList texts,
                            std::optional<AgentMessageOrigin> origin = std::nullopt)
{
    SavedMessage m;
    m.role = role;
    m.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const QString &text : texts) {
        SavedBlock block;
        block.text = text;
        m.blocks.append(block);
    }
    m.origin = origin;
    return m;
}

TEST(AgentInternalMessage, RecognisesMarkersOnly)
{
    const struct
    {
        const char *text;
        bool internal;
    } cases[] = {
        {"note <!-- kestrune:internal -->\n", true},
        {"<!-- kestrune:internal --> then more", false},
        {"[KESTRUNE_INTERNAL] wake up", true},
        {" [KESTRUNE_INTERNAL] wake up", false},
        {"plain", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentInternalMessage::isInternal(QString::fromUtf8(c.text)), c.internal)
            << c.text;

    // The joined text of all blocks is what counts, and the origin alone suffices.
    EXPECT_TRUE(
        message(SavedMessage::Role::user, {"[KESTRUNE_", "INTERNAL"}).isInternalPlumbing());
    EXPECT_TRUE(message(SavedMessage::Role::user, {"typed"},
                        AgentMessageOrigin::internalPlumbing())
                    .isInternalPlumbing());
}

TEST(AgentSessionState, DisplayLabel)
{
    using Role = SavedMessage::Role;
    AgentSessionState state;
    state.sessionID = "abcdef123456";
    EXPECT_EQ(state.displayLabel(), "Session abcdef12");
    state.sessionID = "abc";
    EXPECT_EQ(state.displayLabel(), "Session abc");

    state.messages = {message(Role::user, {"[KESTRUNE_INTERNAL] hi"}),
                      message(Role::assistant, {}), message(Role::assistant, {"Sure", ", done"})};
    EXPECT_EQ(state.displayLabel(), "Sure, done");

    SavedMessage attachmentOnly = message(Role::user, {});
    attachmentOnly.attachments = QList<SavedMessage::SavedAttachment>{{}};
    state.messages.append(attachmentOnly);
    EXPECT_EQ(state.displayLabel(), "");
}

TEST(AgentSessionState, WritesOnlyPresentFieldsAndReadsStrictly)
{
    AgentSessionState state;
    state.sessionID = "s";
    state.lastActivityDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    QJsonObject json = state.toJson();
    QStringList keys = json.keys();
    EXPECT_EQ(keys, QStringList({"lastActivityDate", "messages", "sessionID", "totalInputTokens",
                                 "totalOutputTokens"}));
    EXPECT_EQ(AgentSessionState::fromJson(json), state);

    state.continuationPolicy = AgentSessionContinuationPolicy::preserveOriginalThread;
    state.importProvenance = AgentSessionImportProvenance{"codex", "t", "/w",
                                                          state.lastActivityDate};
    state.messages = {message(SavedMessage::Role::user, {"x"})};
    EXPECT_EQ(AgentSessionState::fromJson(state.toJson()), state);

    json.remove("totalOutputTokens");
    EXPECT_FALSE(AgentSessionState::fromJson(json));
    json = state.toJson();
    json["continuationPolicy"] = "other";
    EXPECT_FALSE(AgentSessionState::fromJson(json));

    AgentInterruptedTurnState turn{"s", std::nullopt, state.messages, state.lastActivityDate};
    EXPECT_EQ(AgentInterruptedTurnState::fromJson(turn.toJson()), turn);
}
