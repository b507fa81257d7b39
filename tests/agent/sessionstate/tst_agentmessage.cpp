#include "agent/agentinternalmessage.h"
#include "agent/agentmessage.h"
#include "support/testsupport.h"

using namespace kestrune;

static AgentContentBlock textBlock(const QString &text)
{
    return {AgentContentBlock::Text{QUuid::createUuid(), text}};
}

static AgentMessage userMessage(QList<AgentContentBlock> blocks,
                                std::optional<AgentMessageOrigin> origin = std::nullopt)
{
    return AgentMessage(QUuid::createUuid(), AgentMessageRole::user,
                        QDateTime::currentDateTimeUtc(), std::move(blocks), false, std::nullopt,
                        {}, std::nullopt, std::nullopt, std::move(origin));
}

TEST(AgentMessage, PlainTextTakesTextAndThinkingOnly)
{
    AgentToolUse use{"t1", "Bash", {}, AgentToolUse::Status::running};
    const AgentMessage message = userMessage(
        {textBlock("a"), {AgentContentBlock::ToolUse{QUuid::createUuid(), use}},
         {AgentContentBlock::Thinking{QUuid::createUuid(), "b"}},
         {AgentContentBlock::ToolResult{QUuid::createUuid(), "t1", "out", false}}});
    EXPECT_EQ(message.plainText(), "ab");
    EXPECT_EQ(userMessage({{AgentContentBlock::ToolUse{QUuid::createUuid(), use}}}).plainText(),
              "");
}

TEST(AgentMessage, RenderRevisionCountsVisibleChangesOnly)
{
    AgentMessage message = userMessage({textBlock("a")});
    EXPECT_EQ(message.renderRevision(), 0u);

    message.setStreaming(message.isStreaming()); // the same value still counts
    message.setContentBlocks(message.contentBlocks());
    message.setAttachments({});
    message.setDeliveryStatus(AgentMessageDeliveryStatus::queued);
    message.modifyContentBlocks([](QList<AgentContentBlock> &blocks) {
        blocks.append(textBlock("b"));
    });
    EXPECT_EQ(message.renderRevision(), 5u);
    EXPECT_EQ(message.plainText(), "ab");

    message.setCostInfo(AgentCostInfo{10, 20});
    message.setApiMessageID(QStringLiteral("msg_1"));
    EXPECT_EQ(message.renderRevision(), 5u);

    // An in-place change that is abandoned does not count.
    try {
        message.modifyAttachments([](QList<AgentAttachment> &) { throw 1; });
    } catch (int) {
    }
    EXPECT_EQ(message.renderRevision(), 5u);

    // Copies are independent values that keep the render signature they were copied with.
    AgentMessage copy = message;
    copy.setStreaming(true);
    EXPECT_EQ(message.renderRevision(), 5u);
    EXPECT_EQ(copy.renderIdentity(), message.renderIdentity());
}

TEST(AgentMessage, EveryConstructedValueHasItsOwnRenderIdentity)
{
    const QUuid id = QUuid::createUuid();
    const QDateTime when = QDateTime::currentDateTimeUtc();
    const AgentMessage first(id, AgentMessageRole::assistant, when);
    const AgentMessage second(id, AgentMessageRole::assistant, when);
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first.renderIdentity(), second.renderIdentity());
    EXPECT_FALSE(first.costInfo());
    EXPECT_FALSE(first.deliveryStatus());
    EXPECT_FALSE(first.apiMessageID());
}

TEST(AgentMessage, RolesAndStatusesParseExactly)
{
    EXPECT_EQ(fromRawValue<AgentMessageRole>(QStringLiteral("assistant")),
              AgentMessageRole::assistant);
    EXPECT_FALSE(fromRawValue<AgentMessageRole>(QStringLiteral("User")));
    EXPECT_EQ(fromRawValue<AgentMessageDeliveryStatus>(QStringLiteral("queued")),
              AgentMessageDeliveryStatus::queued);
    EXPECT_FALSE(fromRawValue<AgentMessageDeliveryStatus>(QString()));
}

TEST(AgentInternalMessage, Recognition)
{
    const struct
    {
        QString text;
        bool internal;
    } cases[] = {
        {AgentInternalMessage::legacySpacedPrefix() + "approve", true},
        {" " + AgentInternalMessage::legacySpacedPrefix() + "approve", false},
        {"done <!-- kestrune:internal -->\n  ", true},
        {"done <!-- kestrune:internal --> more", false},
        {"plain", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentInternalMessage::isInternal(c.text), c.internal) << c.text.toStdString();

    EXPECT_EQ(AgentInternalMessage::internalSentinel().size(), 27);
    EXPECT_EQ(AgentInternalMessage::legacyPrefix().size(), 18);
    const QString marked = AgentInternalMessage::marked("x");
    EXPECT_EQ(marked, "x" + AgentInternalMessage::internalSentinel());
    EXPECT_EQ(AgentInternalMessage::marked(marked), marked);
    // A marker without its line feed gets a complete marker line of its own.
    EXPECT_EQ(AgentInternalMessage::marked("x<!-- kestrune:internal -->"),
              "x<!-- kestrune:internal -->" + AgentInternalMessage::internalSentinel());
}

TEST(AgentInternalMessage, MessagesWithInternalOriginOrText)
{
    EXPECT_TRUE(userMessage({textBlock("typed")}, AgentMessageOrigin::internalPlumbing())
                    .isInternalPlumbing());
    EXPECT_TRUE(userMessage({textBlock(AgentInternalMessage::marked("note"))})
                    .isInternalPlumbing());
    const AgentMessageOrigin crowd
        = AgentMessageOrigin::crowd({"Ada", CrowdMessagePayload::Kind::message, "Message board"});
    EXPECT_FALSE(userMessage({textBlock("typed")}, crowd).isInternalPlumbing());
}
