#include "conversationstorefixture.h"

#include <QJsonArray>

using namespace kestrune;
using Error = AgentConversationStoreError;
using Plan = AgentConversationPlanRevision;

namespace {

class StoreGroups : public ::testing::Test
{
protected:
    AgentConversation put(const QString &worktreeID, AgentConversation::Kind kind,
                          bool archived = false)
    {
        AgentConversation record = folder.record(1, worktreeID);
        record.kind = kind;
        record.isArchived = archived;
        folder.put(record);
        store = folder.store();
        return record;
    }

    static AgentConversationGroup group(const QString &worktreeID,
                                        std::optional<QUuid> code = std::nullopt,
                                        std::optional<QUuid> plan = std::nullopt)
    {
        return AgentConversationGroup(worktreeID, true, code, plan, std::nullopt, std::nullopt);
    }

    QString sourceChangedText(const AgentConversationResult<void> &result)
    {
        const auto *changed = result ? nullptr : result.error().storeError<Error::SourceChanged>();
        return changed ? changed->text : QString();
    }

    test::ConversationStoreFolder folder;
    std::unique_ptr<AgentConversationStoreCore> store = folder.store();
};

} // namespace

TEST_F(StoreGroups, SavesSortedAndClearsDanglingSelections)
{
    EXPECT_EQ(store->groups()->size(), 0);
    const AgentConversation code = put("/b", AgentConversation::Kind::code);
    const AgentConversation plan = put("/b", AgentConversation::Kind::plan);
    ASSERT_TRUE(store->saveGroup(group("/b", code.id, plan.id)));
    ASSERT_TRUE(store->saveGroup(group("/a")));
    const QJsonArray file = QJsonDocument::fromJson(test::readFile(folder.root() + "/groups.json"))
                                .array();
    ASSERT_EQ(file.size(), 2);
    EXPECT_EQ(file[0].toObject()["worktreeID"], "/a");

    // The plan chat is archived: the selection reads as cleared and is written back cleared.
    AgentConversation archived = plan;
    archived.isArchived = true;
    folder.put(archived);
    store = folder.store();
    EXPECT_FALSE(store->groups()->at(1).selectedPlanID);
    EXPECT_EQ(store->groups()->at(1).selectedCodeID, code.id);
    ASSERT_TRUE(store->saveGroup(group("/a")));
    EXPECT_FALSE(test::readFile(folder.root() + "/groups.json").contains(
        UUIDCoding::string(plan.id).toUtf8()));

    EXPECT_EQ(sourceChangedText(store->saveGroup(group("/b", std::nullopt, code.id))),
              "The selected conversation no longer belongs to this group.");
    EXPECT_TRUE(store->saveGroup(group("/b", QUuid::createUuid()))
                    .error()
                    .storeError<Error::MissingConversation>());

    test::writeFile(folder.root() + "/groups.json", "{\"not\":\"an array\"}");
    EXPECT_FALSE(store->groups());
}

TEST_F(StoreGroups, ConfirmedDeletionRunsToItsEnd)
{
    const AgentConversation record = put("/w", AgentConversation::Kind::code, true);
    const QUuid operation = QUuid::createUuid();
    AgentConversationGroup confirmed("/w", true, std::nullopt, std::nullopt, operation,
                                     QList<QUuid>{record.id});
    ASSERT_TRUE(store->saveGroup(confirmed));

    AgentConversationGroup closed = confirmed;
    closed.isOpen = false;
    EXPECT_TRUE(store->saveGroup(closed));
    AgentConversationGroup cleared = closed;
    cleared.confirmedDeletionID.reset();
    EXPECT_EQ(sourceChangedText(store->saveGroup(cleared)),
              "Finish the confirmed conversation cleanup before changing this group.");

    // An archived conversation of the worktree is still there; the wrong operation is refused.
    EXPECT_EQ(sourceChangedText(store->completeGroupDeletion("/w", operation)),
              "The conversation cleanup is not complete.");
    QDir(folder.folder(record.id)).removeRecursively();
    QDir().mkpath(folder.root() + "/.deleted-" + UUIDCoding::string(record.id));
    store = folder.store();
    EXPECT_EQ(sourceChangedText(store->completeGroupDeletion("/w", QUuid::createUuid())),
              "The conversation cleanup is not complete.");
    ASSERT_TRUE(store->completeGroupDeletion("/w", operation));
    EXPECT_EQ(store->groups()->first(), AgentConversationGroup("/w", false, std::nullopt,
                                                               std::nullopt, std::nullopt,
                                                               std::nullopt));
    EXPECT_TRUE(folder.entries().filter(".deleted-").isEmpty());
}

TEST_F(StoreGroups, PlanDocumentsCheckTheExpectation)
{
    const QString path = folder.temporaryPath() + "/plans/plan.MD";
    const auto saved = store->savePlanDocument("# One", path, Plan::absent());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, AgentConversationStoreCore::fingerprint("# One"));
    EXPECT_EQ(saved->size(), 64);

    const QString kept = "This plan changed after it was opened. Your unsaved text has been "
                         "preserved.";
    const auto refusedText = [](const AgentConversationResult<QString> &result) {
        const auto *changed = result ? nullptr : result.error().storeError<Error::SourceChanged>();
        return changed ? changed->text : QString();
    };
    EXPECT_EQ(refusedText(store->savePlanDocument("# Two", path, Plan::absent())), kept);
    EXPECT_EQ(refusedText(store->savePlanDocument("# Two", path, Plan::contents("# Old"))), kept);
    EXPECT_EQ(refusedText(store->savePlanDocument("# Two", folder.temporaryPath() + "/new.md",
                                                  Plan::fingerprint(*saved))),
              kept);
    // The same text needs no expectation.
    EXPECT_EQ(store->savePlanDocument("# One", path, Plan::contents("stale")), saved);
    EXPECT_TRUE(store->savePlanDocument("# Two", path, Plan::fingerprint(*saved)));
    EXPECT_TRUE(store->savePlanDocument("# Three", path, Plan::contents("# Two")));
    EXPECT_EQ(test::readFile(path), "# Three");

    for (const QString &bad : QStringList{folder.temporaryPath() + "/plan.txt", "plan.md"}) {
        const auto refused = store->savePlanDocument("x", bad, Plan::absent());
        EXPECT_EQ(refused.error().storeError<Error::InvalidAsset>()->text, bad);
    }
}

TEST_F(StoreGroups, AdoptsAPlanOnlyForAMigratedPlanWithoutOne)
{
    AgentConversation migrated = folder.record();
    migrated.kind = AgentConversation::Kind::plan;
    migrated.migrationSourceIDs = {"legacy-1"};
    folder.put(migrated);
    const AgentConversation plain = put("/w", AgentConversation::Kind::plan);
    AgentConversationPlanState plan;
    plan.markdown = "# Plan";
    const auto adopted = store->adoptMigratedPlanDocument(plan, migrated.id, 1);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->planState, plan);
    for (const auto &[id, revision] : {std::pair{migrated.id, 2}, std::pair{plain.id, 1}}) {
        const auto refused = store->adoptMigratedPlanDocument(plan, id, quint64(revision));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().description(), "This conversation already has a plan document.");
    }
}
