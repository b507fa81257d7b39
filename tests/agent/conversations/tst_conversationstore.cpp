#include "conversationstorefixture.h"

#include "agent/conversations/agentconversationstore.h"

#include <QCoroTask>

using namespace kestrune;

TEST(AgentConversationStore, RunsOperationsAsTasksOnItsOwnThread)
{
    test::ConversationStoreFolder folder;
    const QString root = folder.storageRoot();
    AgentConversationStore store(root, std::make_shared<AgentConversationDiskFiles>(root),
                                 [] { return QDateTime::currentDateTimeUtc(); },
                                 std::chrono::seconds(10));
    AgentConversationCreation creation;
    creation.worktreeID = creation.workingDirectory = QStringLiteral("/w");
    creation.state.sessionID = QStringLiteral("s");
    creation.state.lastActivityDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const auto made = QCoro::waitFor(store.create(creation));
    ASSERT_TRUE(made) << made.error().description().toStdString();

    // Started together, the operations still run one after the other, in order.
    auto first = store.rename(made->id, QStringLiteral("One"), 1);
    auto second = store.rename(made->id, QStringLiteral("Two"), 2);
    EXPECT_EQ(QCoro::waitFor(std::move(first))->title, "One");
    EXPECT_EQ(QCoro::waitFor(std::move(second))->title, "Two");
    EXPECT_EQ(QCoro::waitFor(store.conversations())->first().revision, 3u);

    QCoro::waitFor(store.close());
    EXPECT_TRUE(QCoro::waitFor(store.groups())
                    .error()
                    .storeError<AgentConversationStoreError::Closed>());
    EXPECT_TRUE(QCoro::waitFor(store.storageMaintenanceIssues()).isEmpty());
}
