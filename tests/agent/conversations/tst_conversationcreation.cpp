#include "conversationstorefixture.h"

#include <QFileInfo>

using namespace kestrune;
using Error = AgentConversationStoreError;
using SavedMessage = AgentSessionState::SavedMessage;

namespace {

AgentSessionState state(const QString &sessionID, QStringList texts = {})
{
    AgentSessionState s;
    s.sessionID = sessionID;
    s.model = QStringLiteral("opus");
    s.lastActivityDate = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
    for (const QString &text : texts) {
        SavedMessage m;
        m.role = SavedMessage::Role::user;
        m.timestamp = s.lastActivityDate;
        SavedMessage::SavedBlock block;
        block.text = text;
        m.blocks = {block};
        s.messages.append(m);
    }
    return s;
}

class StoreCreation : public ::testing::Test
{
protected:
    AgentConversationCreation creation(const AgentSessionState &s = state("session-1"))
    {
        AgentConversationCreation c;
        c.worktreeID = folder.temporaryPath();
        c.repositoryID = QStringLiteral("repo");
        c.workingDirectory = folder.temporaryPath();
        c.providerID = QStringLiteral("claude");
        c.state = s;
        return c;
    }

    QString invalidText(const AgentConversationResult<AgentConversation> &result)
    {
        const auto *invalid = result ? nullptr : result.error().storeError<Error::InvalidAsset>();
        return invalid ? invalid->text : QString();
    }

    test::ConversationStoreFolder folder;
    std::unique_ptr<AgentConversationStoreCore> store = folder.store();
};

} // namespace

TEST_F(StoreCreation, MakesTheRecordAndItsFirstTranscript)
{
    AgentConversationCreation request = creation(state("abcdef123456"));
    request.generatesTitle = true;
    const auto made = store->create(request);
    ASSERT_TRUE(made) << made.error().description().toStdString();
    EXPECT_EQ(made->revision, 1u);
    EXPECT_EQ(made->title, "Session abcdef12");
    EXPECT_EQ(made->titleGenerationState, AgentConversation::TitleGenerationState::eligible);
    EXPECT_EQ(made->placement, 1u);
    EXPECT_EQ(made->selectedModel, "opus");
    EXPECT_EQ(made->createdAt, folder.clock);
    ASSERT_TRUE(made->worktreeIdentity);
    EXPECT_TRUE(made->worktreeIdentity->endsWith(":directory"));
    const AgentConversation::Segment &segment = made->segments.first();
    EXPECT_EQ(segment.legacyNativeID, "abcdef123456");
    EXPECT_FALSE(segment.canContinueNatively);

    const auto transcript = store->transcript(made->id, segment.id);
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(transcript->messages.isEmpty());
    EXPECT_EQ(folder.store()->conversation(made->id), made);
    EXPECT_TRUE(folder.entries().filter(".staging-").isEmpty());

    // Messages: no title generation, the title cut to 120 characters, the next placement.
    AgentConversationCreation second = creation(state("s2", {QString(200, u'x')}));
    second.worktreeID = QStringLiteral("elsewhere");
    second.generatesTitle = true;
    const auto next = store->create(second);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->titleGenerationState);
    EXPECT_EQ(next->title, QString(120, u'x'));
    EXPECT_EQ(next->placement, 2u);
    EXPECT_FALSE(next->worktreeIdentity);
}

TEST_F(StoreCreation, BindsNativeSessionsOnce)
{
    AgentSessionState resumable = state("native-1");
    AgentConversationCreation request = creation(resumable);
    request.nativeKey = AgentNativeSessionKey{"claude", "store", "native-1"};
    const auto made = store->create(request);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->segments.first().canContinueNatively);
    EXPECT_FALSE(made->segments.first().legacyNativeID);

    const auto again = store->create(request);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().storeError<Error::DuplicateNativeSession>()->key, *request.nativeKey);

    AgentConversationCreation mismatched = request;
    mismatched.nativeKey->nativeSessionID = "other";
    EXPECT_EQ(invalidText(store->create(mismatched)), "Native identity does not match transcript");
    mismatched = request;
    mismatched.providerID.reset();
    EXPECT_EQ(invalidText(store->create(mismatched)), "Native identity does not match transcript");

    // A session already saved as an older session of the same folder is ambiguous.
    AgentConversationCreation legacy = creation(state("native-2"));
    ASSERT_TRUE(store->create(legacy));
    AgentConversationCreation claimed = creation(state("native-2"));
    claimed.workingDirectory += "/.";
    claimed.nativeKey = AgentNativeSessionKey{"claude", "store", "native-2"};
    EXPECT_TRUE(store->create(claimed).error().storeError<Error::AmbiguousLegacySession>());

    AgentSessionState notResumable = state("native-3");
    notResumable.providerSessionIsResumable = false;
    const auto fresh = store->create(creation(notResumable));
    EXPECT_FALSE(fresh->segments.first().legacyNativeID);
}

TEST_F(StoreCreation, RefusalsLeaveNothingBehind)
{
    const auto made = store->create(creation());
    ASSERT_TRUE(made);
    AgentConversationCreation taken = creation();
    taken.conversationID = made->id;
    EXPECT_EQ(invalidText(store->create(taken)), "Conversation identity already exists");

    AgentConversationCreation identities = creation(state("s", {"a", "b"}));
    identities.sourceItemIDs = {"x", "x"};
    EXPECT_EQ(invalidText(store->create(identities)), "Invalid transcript source identities");
    identities.sourceItemIDs = {"x", "y", "z"};
    EXPECT_EQ(invalidText(store->create(identities)), "Invalid transcript source identities");

    AgentSessionState detailed = state("s", {"a"});
    detailed.messages[0].blocks[0].detailReference = AgentMessageDetailReference{};
    EXPECT_EQ(invalidText(store->create(creation(detailed))), "Unowned conversation details");

    // A folder of the id that the cache does not know: the move fails and the folder's record
    // becomes known.
    AgentConversation stray = folder.record();
    folder.put(stray);
    AgentConversationCreation collides = creation();
    collides.conversationID = stray.id;
    EXPECT_EQ(store->create(collides).error().posixCode(), EEXIST);
    EXPECT_EQ(store->conversation(stray.id)->title, "Chat");
    EXPECT_TRUE(folder.entries().filter(".staging-").isEmpty());
}

TEST_F(StoreCreation, WaitsForAPendingGroupCleanup)
{
    AgentConversationGroup group(folder.temporaryPath(), true, std::nullopt, std::nullopt,
                                 QUuid::createUuid(), QList<QUuid>{});
    ASSERT_TRUE(store->saveGroup(group));
    const auto refused = store->create(creation());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "This conversation group has pending cleanup.");
}
