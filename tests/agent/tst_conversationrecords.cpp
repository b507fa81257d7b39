#include "agent/agentconversation.h"
#include "agent/agentconversationgroup.h"
#include "agent/agentconversationmovejournal.h"
#include "agent/agentconversationruntimemetadata.h"
#include "agent/agentnativesessionkey.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QSet>

using namespace kestrune;

static const char *const segmentJson =
    R"({"id":"7D8E6A4C-1111-4A2B-9C3D-000000000001","originalWorkingDirectory":"/repo/wt",)"
    R"("canContinueNatively":true,"transcriptID":"7D8E6A4C-1111-4A2B-9C3D-000000000002",)"
    R"("sourceItemIDs":["m1","m2"],"recoveryTranscriptIDs":[]})";

static QJsonObject minimalConversation()
{
    QJsonObject object = test::jsonObject(
        R"({"id":"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D","revision":3,"repositoryID":"repo",)"
        R"("worktreeID":"/repo/wt","title":"Fix the build","kind":"code","isArchived":false,)"
        R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:05:00Z","draft":"",)"
        R"("pendingWorktreeHandoff":false,"migrationSourceIDs":[],"placement":1})");
    object.insert("segments", QJsonArray{test::jsonObject(segmentJson)});
    return object;
}

static QJsonObject fullConversation()
{
    QJsonObject object = minimalConversation();
    const QJsonObject extra = test::jsonObject(
        R"({"worktreeIdentity":"dev:ino","titleGenerationState":"generated","titleAttempts":2,)"
        R"("autoTitleRefreshes":1,"archivedAt":"2026-02-01T00:00:00Z","interruptedTurnID":"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5E",)"
        R"("hasRuntimeRecoverySnapshot":true,"selectedModel":"opus","selectedPermissionMode":"default",)"
        R"("selectedUIPermissionMode":"ask","selectedEffort":"high","lastMoveOperationID":"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5F",)"
        R"("planState":{"approved":true,"markdown":"# Plan","fileURL":"file:///repo/plans/a%20b.md",)"
        R"("lastModified":"2026-01-03T00:00:00Z","originConversationID":"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C60"},)"
        R"("draftAttachments":[{"id":"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C61","originalFilename":"shot.png",)"
        R"("mimeType":"image/png","storedURL":"file:///data/x_attachments/A_shot.png","thumbnailBase64":"AAAA",)"
        R"("isDirectory":false,"isPackage":false,"byteSize":1200}]})");
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    object["draft"] = "half a sentence";
    object["migrationSourceIDs"] = QJsonArray{"legacy-1"};
    return object;
}

TEST(AgentConversation, RoundTripsExactly)
{
    for (const QJsonObject &json : {minimalConversation(), fullConversation()}) {
        const auto record = AgentConversation::fromJson(json);
        ASSERT_TRUE(record) << record.error().description().toStdString();
        EXPECT_EQ(record->toJson(), json);
        EXPECT_EQ(AgentConversation::fromJson(record->toJson()), record);
    }
    const AgentConversation full = AgentConversation::fromJson(fullConversation()).value();
    EXPECT_EQ(full.planState->fileURL, "/repo/plans/a b.md");
    EXPECT_EQ(full.draftAttachments->first().storedURL, "/data/x_attachments/A_shot.png");
    EXPECT_EQ(full.titleGenerationState, AgentConversation::TitleGenerationState::generated);
    EXPECT_EQ(full.segments.first().sourceItemIDs, QStringList({"m1", "m2"}));
}

TEST(AgentConversation, EveryRequiredKeyIsRequired)
{
    for (const char *key : {"id", "revision", "repositoryID", "worktreeID", "title", "kind", "isArchived",
                            "createdAt", "updatedAt", "segments", "draft", "pendingWorktreeHandoff",
                            "migrationSourceIDs", "placement"}) {
        QJsonObject json = minimalConversation();
        json.remove(QLatin1String(key));
        const auto missing = AgentConversation::fromJson(json);
        ASSERT_FALSE(missing) << key;
        EXPECT_EQ(missing.error().kind, JsonError::Kind::missingKey) << key;
        json.insert(QLatin1String(key), QJsonValue::Null);
        EXPECT_FALSE(AgentConversation::fromJson(json)) << key << " as null";
    }
}

TEST(AgentConversation, StrictValues)
{
    struct Case { const char *key; QJsonValue value; bool reads; };
    const Case cases[] = {
        {"kind", "review", false},
        {"kind", "plan", true},
        {"titleGenerationState", "Generated", false},
        {"titleAttempts", QJsonValue::Null, true},
        {"titleAttempts", 1.5, false},
        {"revision", -1, false},
        {"revision", "3", false},
        {"placement", 9223372036854775807LL, true},
        {"createdAt", "2026-01-02T03:04:05.123Z", false}, // whole seconds only
        {"createdAt", "2026-01-02T05:04:05+02:00", true},
        {"id", "0a1b2c3d-4e5f-4a6b-8c9d-0e1f2a3b4c5d", true},
        {"id", "{0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D}", false},
        {"interruptedTurnID", "not-a-uuid", false},
        {"segments", QJsonArray{QJsonObject{{"id", "x"}}}, false},
        {"draftAttachments", QJsonArray{QJsonObject{}}, false},
        {"planState", QJsonObject{{"markdown", "no approval"}}, false},
        {"planState", QJsonObject{{"approved", false}, {"fileURL", "https://example.com/p.md"}}, false},
        {"unknownKey", QJsonArray{1, 2}, true},
    };
    for (const Case &c : cases) {
        QJsonObject json = minimalConversation();
        json.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(AgentConversation::fromJson(json).has_value(), c.reads) << c.key;
    }

    QJsonObject withNull = minimalConversation();
    withNull.insert("titleAttempts", QJsonValue::Null);
    const AgentConversation record = AgentConversation::fromJson(withNull).value();
    EXPECT_EQ(record.titleAttempts, std::nullopt);
    EXPECT_FALSE(record.toJson().contains("titleAttempts"));
    // Lower-case UUIDs read and are written back in upper case.
    QJsonObject lower = minimalConversation();
    lower["id"] = "0a1b2c3d-4e5f-4a6b-8c9d-0e1f2a3b4c5d";
    EXPECT_EQ(AgentConversation::fromJson(lower)->toJson()["id"], "0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D");
}

TEST(AgentConversation, TitleRefreshDue)
{
    struct Case { qint64 turns; qint64 refreshes; bool due; };
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {4, 1, false}, {5, 1, true}, {100, 2, false},
                          {100, -1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(AgentConversation::titleRefreshDue(c.turns, c.refreshes), c.due) << c.turns << "," << c.refreshes;
}

TEST(AgentConversation, DerivedRules)
{
    AgentConversation record = AgentConversation::fromJson(minimalConversation()).value();
    EXPECT_EQ(record.archiveDate(), record.updatedAt);
    record.archivedAt = record.createdAt;
    EXPECT_EQ(record.archiveDate(), record.createdAt);

    const QUuid move = QUuid::createUuid();
    EXPECT_FALSE(record.hasCommittedMoveHandoff());
    record.lastMoveOperationID = move;
    EXPECT_FALSE(record.hasCommittedMoveHandoff()); // the segment has no handoff operation
    record.segments.last().handoffOperationID = move;
    EXPECT_TRUE(record.hasCommittedMoveHandoff());
    record.segments.last().originalWorkingDirectory = "/repo/other";
    EXPECT_FALSE(record.hasCommittedMoveHandoff());
    record.segments.clear();
    EXPECT_FALSE(record.hasCommittedMoveHandoff());

    EXPECT_EQ(AgentConversation::titleFingerprint("Fix the Build!"), AgentConversation::titleFingerprint("fix-the-build"));
    EXPECT_EQ(AgentConversation::titleFingerprint(QStringLiteral("Café 2 · Über")), QStringLiteral("café2über"));

    AgentConversation a = AgentConversation::fromJson(minimalConversation()).value();
    AgentConversation b = a;
    b.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    EXPECT_TRUE(AgentConversation::isOrderedBefore(b, a));
    b.placement = 2;
    EXPECT_TRUE(AgentConversation::isOrderedBefore(a, b));

    AgentConversation c = a;
    c.segments.first().sourceItemIDs = {"m1"};
    EXPECT_FALSE(a == c);
}

TEST(AgentConversationSegment, OptionalAndRequiredMembers)
{
    QJsonObject json = test::jsonObject(segmentJson);
    json.insert("startsFreshChat", false);
    json.insert("nativeKey", QJsonObject{{"providerID", "claude"}, {"sourceStoreID", "projects"},
                                         {"nativeSessionID", "s-1"}});
    json.insert("handoffContext", QJsonValue::Null);
    const auto segment = AgentConversationSegment::fromJson(json);
    ASSERT_TRUE(segment) << segment.error().description().toStdString();
    EXPECT_EQ(segment->startsFreshChat, false);
    EXPECT_EQ(segment->handoffContext, std::nullopt);
    json.remove("handoffContext");
    EXPECT_EQ(segment->toJson(), json);

    for (const char *key : {"id", "originalWorkingDirectory", "canContinueNatively", "transcriptID",
                            "sourceItemIDs", "recoveryTranscriptIDs"}) {
        QJsonObject missing = test::jsonObject(segmentJson);
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(AgentConversationSegment::fromJson(missing)) << key;
    }
    QJsonObject badKey = json;
    badKey["nativeKey"] = QJsonObject{{"providerID", "claude"}, {"nativeSessionID", "s-1"}};
    EXPECT_FALSE(AgentConversationSegment::fromJson(badKey));
}

TEST(AgentConversationGroup, AbsentAndEmptyListsDiffer)
{
    const auto minimal = AgentConversationGroup::fromJson(test::jsonObject(R"({"worktreeID":"/w","isOpen":true})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->tabOrder, std::nullopt);
    EXPECT_EQ(minimal->selectedCodeID, std::nullopt);
    EXPECT_EQ(minimal->toJson().keys(), QStringList({"isOpen", "worktreeID"}));
    EXPECT_FALSE(AgentConversationGroup::fromJson(test::jsonObject(R"({"worktreeID":"/w"})")));
    EXPECT_FALSE(AgentConversationGroup::fromJson(test::jsonObject(R"({"isOpen":true})")));

    AgentConversationGroup withEmptyOrder = *minimal;
    withEmptyOrder.tabOrder = QList<QUuid>();
    EXPECT_FALSE(withEmptyOrder == *minimal);
    EXPECT_EQ(withEmptyOrder.toJson()["tabOrder"], QJsonArray());
    EXPECT_EQ(AgentConversationGroup::fromJson(withEmptyOrder.toJson()), withEmptyOrder);

    const QUuid id = QUuid::createUuid();
    const AgentConversationGroup constructed("/w", true, id, std::nullopt, id, QList<QUuid>{id});
    EXPECT_EQ(constructed.tabOrder, std::nullopt);
    EXPECT_EQ(AgentConversationGroup::fromJson(constructed.toJson()), constructed);
}

TEST(AgentNativeSessionKey, EqualityHashAndRequiredKeys)
{
    const AgentNativeSessionKey a{"claude", "projects", "s-1"};
    const AgentNativeSessionKey b{"claude", "archive", "s-1"};
    EXPECT_EQ(a, (AgentNativeSessionKey{"claude", "projects", "s-1"}));
    EXPECT_EQ(qHash(a), qHash(AgentNativeSessionKey{"claude", "projects", "s-1"}));
    EXPECT_FALSE(a == b);
    EXPECT_EQ((QSet<AgentNativeSessionKey>{a, b, a}.size()), 2);
    EXPECT_EQ(AgentNativeSessionKey::fromJson(a.toJson()), a);
    EXPECT_FALSE(AgentNativeSessionKey::fromJson(test::jsonObject(R"({"providerID":"claude","nativeSessionID":"s"})")));
}

TEST(AgentConversationPlanState, OnlyApprovalIsRequired)
{
    const auto minimal = AgentConversationPlanState::fromJson(test::jsonObject(R"({"approved":false})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, AgentConversationPlanState{});
    EXPECT_EQ(minimal->toJson(), test::jsonObject(R"({"approved":false})"));
    EXPECT_FALSE(AgentConversationPlanState::fromJson(test::jsonObject(R"({"markdown":"x"})")));
    AgentConversationPlanState saved = *minimal;
    saved.savedMarkdown = "x";
    EXPECT_FALSE(saved == *minimal);
}

static QJsonObject intentJson()
{
    return test::jsonObject(
        R"({"id":"11111111-2222-4333-8444-555555555555","conversationID":"11111111-2222-4333-8444-666666666666",)"
        R"("expectedRevision":7,"sourceWorktreeID":"/repo/a","destination":"file:///repo/b",)"
        R"("destinationBranch":"feature","sourceBranch":"","sourceHead":"abc123","choice":"leaveChanges"})");
}

TEST(AgentConversationMove, IntentAndJournalForms)
{
    const auto intent = AgentConversationMoveIntent::fromJson(intentJson());
    ASSERT_TRUE(intent) << intent.error().description().toStdString();
    EXPECT_EQ(intent->destination, "/repo/b");
    EXPECT_EQ(intent->choice, AgentConversationMoveIntent::Choice::leaveChanges);
    EXPECT_EQ(intent->toJson(), intentJson());

    QJsonObject withNull = intentJson();
    withNull.insert("transferID", QJsonValue::Null);
    EXPECT_EQ(AgentConversationMoveIntent::fromJson(withNull), intent);
    AgentConversationMoveIntent fingerprinted = *intent;
    fingerprinted.sourceFingerprint = "f";
    EXPECT_FALSE(fingerprinted == *intent);
    QJsonObject relative = intentJson();
    relative["destination"] = "repo/b";
    EXPECT_FALSE(AgentConversationMoveIntent::fromJson(relative));

    QJsonObject journal{{"intent", intentJson()}, {"sourceIdentity", "unavailable"}, {"stage", "ownershipCommitted"},
                        {"cleanupIssues", QJsonArray()}, {"updatedAt", "2026-03-04T05:06:07Z"}};
    const auto decoded = AgentConversationMoveJournal::fromJson(journal);
    ASSERT_TRUE(decoded) << decoded.error().description().toStdString();
    EXPECT_EQ(decoded->id(), intent->id);
    EXPECT_EQ(decoded->toJson(), journal);
    for (const auto &[key, value] : {std::pair<QString, QJsonValue>{"stage", "finished"},
                                     std::pair<QString, QJsonValue>{"cleanupIssues", QJsonValue::Null},
                                     std::pair<QString, QJsonValue>{"updatedAt", "2026-03-04T05:06:07.5Z"}}) {
        QJsonObject broken = journal;
        broken.insert(key, value);
        EXPECT_FALSE(AgentConversationMoveJournal::fromJson(broken)) << key.toStdString();
    }

    QStringList stages;
    for (AgentConversationMoveJournal::Stage stage : allCases<AgentConversationMoveJournal::Stage>()) {
        stages.append(toRawValue(stage));
        EXPECT_EQ(fromRawValue<AgentConversationMoveJournal::Stage>(toRawValue(stage)), stage);
    }
    EXPECT_EQ(stages, QStringList({"prepared", "destinationCreated", "transferVerified", "ownershipCommitted",
                                   "cleanupIncomplete", "complete", "abandoned"}));
}

TEST(AgentConversationRuntimeMetadata, ConstructorOrderPutsPlanBeforeUIMode)
{
    const AgentConversationPlanState plan{"# Plan", std::nullopt, std::nullopt, true, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt};
    const AgentConversationRuntimeMetadata metadata("draft", "opus", "default", std::nullopt, {}, "high",
                                                    plan, "ask");
    EXPECT_EQ(metadata.planState, plan);
    EXPECT_EQ(metadata.uiPermissionMode, "ask");
    EXPECT_EQ(metadata.effort, "high");
}
