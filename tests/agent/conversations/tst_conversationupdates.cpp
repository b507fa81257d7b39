#include "conversationstorefixture.h"

using namespace kestrune;
using Error = AgentConversationStoreError;
using TitleState = AgentConversation::TitleGenerationState;

namespace {

class StoreUpdates : public ::testing::Test
{
protected:
    // A stored record in the given title state.
    AgentConversation put(std::optional<TitleState> state, qint64 attempts = 0,
                          qint64 refreshes = 0, bool archived = false)
    {
        AgentConversation record = folder.record();
        record.titleGenerationState = state;
        if (attempts)
            record.titleAttempts = attempts;
        if (refreshes)
            record.autoTitleRefreshes = refreshes;
        record.isArchived = archived;
        folder.put(record);
        store = folder.store(); // a fresh cache sees the new folder
        return record;
    }

    test::ConversationStoreFolder folder;
    std::unique_ptr<AgentConversationStoreCore> store = folder.store();
};

} // namespace

TEST_F(StoreUpdates, RenameCutsTitlesAndGuardsTheRevision)
{
    const AgentConversation record = put(TitleState::generated);
    folder.clock = folder.clock.addSecs(60);
    const auto renamed = store->rename(record.id, QString(200, u'é'), 1);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->title, QString(120, u'é'));
    EXPECT_EQ(renamed->titleGenerationState, TitleState::manual);
    EXPECT_EQ(renamed->revision, 2u);
    EXPECT_EQ(renamed->updatedAt, folder.clock);
    EXPECT_EQ(folder.store()->conversation(record.id), renamed);

    const QByteArray before = test::readFile(folder.folder(record.id) + "/record.json");
    const auto stale = store->rename(record.id, "", 1);
    ASSERT_FALSE(stale);
    EXPECT_EQ(*stale.error().storeError<Error::StaleRevision>(), (Error::StaleRevision{1, 2}));
    EXPECT_EQ(test::readFile(folder.folder(record.id) + "/record.json"), before);
    EXPECT_EQ(store->rename(record.id, "", 2)->title, "");

    EXPECT_TRUE(store->rename(QUuid::createUuid(), "x", 1)
                    .error()
                    .storeError<Error::MissingConversation>());
}

TEST_F(StoreUpdates, ARecordAtTheLastRevisionIsRefusedNotWrapped)
{
    AgentConversation record = folder.record();
    record.revision = quint64(std::numeric_limits<qint64>::max());
    folder.put(record);
    const auto renamed = store->rename(record.id, "x", record.revision);
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().storeError<Error::InvalidAsset>());
}

TEST_F(StoreUpdates, TitleGenerationLifeCycle)
{
    // Refusals return no record and leave the revision.
    const struct
    {
        const char *why;
        std::optional<TitleState> state;
        qint64 attempts;
        bool archived;
    } refusedRequests[] = {
        {"no state", std::nullopt, 0, false},
        {"generated", TitleState::generated, 0, false},
        {"manual", TitleState::manual, 0, false},
        {"five attempts", TitleState::eligible, 5, false},
        {"archived", TitleState::eligible, 0, true},
    };
    for (const auto &c : refusedRequests) {
        const AgentConversation record = put(c.state, c.attempts, 0, c.archived);
        const auto result = store->requestTitleGeneration(record.id, 1);
        ASSERT_TRUE(result) << c.why;
        EXPECT_FALSE(result->has_value()) << c.why;
        EXPECT_EQ(store->conversation(record.id)->revision, 1u) << c.why;
    }

    const AgentConversation record = put(TitleState::eligible, 4);
    EXPECT_EQ((*store->requestTitleGeneration(record.id, 1))->titleGenerationState,
              TitleState::requested);
    EXPECT_TRUE(store->requestTitleGeneration(record.id, 2)->has_value()); // repeated
    EXPECT_FALSE(store->finishTitleGeneration(record.id, "two\nlines", 3)->has_value());
    EXPECT_FALSE(store->finishTitleGeneration(record.id, " \n ", 3)->has_value());
    EXPECT_FALSE(store->finishTitleGeneration(record.id, QString(121, u'a'), 3)->has_value());
    const auto abandoned = store->abandonTitleGeneration(record.id, 3);
    EXPECT_EQ((*abandoned)->titleAttempts, 5);
    EXPECT_EQ((*abandoned)->titleGenerationState, TitleState::eligible);
    EXPECT_FALSE(store->requestTitleGeneration(record.id, 4)->has_value());
    EXPECT_FALSE(store->abandonTitleGeneration(record.id, 4)->has_value());

    const AgentConversation fresh = put(TitleState::eligible);
    ASSERT_TRUE(store->requestTitleGeneration(fresh.id, 1));
    const auto finished = store->finishTitleGeneration(fresh.id, " \n Fix the build\r\n", 2);
    EXPECT_EQ((*finished)->title, "Fix the build");
    EXPECT_EQ((*finished)->titleGenerationState, TitleState::generated);
}

TEST_F(StoreUpdates, TitleRefreshes)
{
    AgentConversation record = put(TitleState::generated);
    record.title = "Fix the build";
    folder.put(record);
    store = folder.store();

    const auto same = store->finishTitleRefresh(record.id, "fix: the BUILD!", 1);
    ASSERT_TRUE(same->has_value());
    EXPECT_EQ((*same)->title, "Fix the build");
    EXPECT_EQ((*same)->autoTitleRefreshes, 1);
    EXPECT_EQ((*same)->revision, 2u);
    const auto renamed = store->finishTitleRefresh(record.id, "Repair the tests", 2);
    EXPECT_EQ((*renamed)->title, "Repair the tests");
    EXPECT_FALSE(store->finishTitleRefresh(record.id, "Third", 3)->has_value());

    const AgentConversation requested = put(TitleState::requested);
    EXPECT_FALSE(store->finishTitleRefresh(requested.id, "Title", 1)->has_value());
}

TEST_F(StoreUpdates, ListsInPlacementThenIdOrder)
{
    AgentConversation a = folder.record(2, "/one");
    AgentConversation b = folder.record(1, "/two");
    AgentConversation c = folder.record(2, "/one");
    c.isArchived = true;
    c.archivedAt = c.updatedAt;
    for (const AgentConversation &r : {a, b, c})
        folder.put(r);
    store = folder.store();
    const auto all = store->conversations();
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(all->at(0).id, b.id);
    const bool aFirst = UUIDCoding::string(a.id) < UUIDCoding::string(c.id);
    EXPECT_EQ(all->at(1).id, aFirst ? a.id : c.id);
    EXPECT_EQ(store->conversations(QStringLiteral("/one"))->size(), 2);
}
