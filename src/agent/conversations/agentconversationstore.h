#pragma once

#include "agent/conversations/agentconversationfiles.h"
#include "agent/conversations/agentconversationstorecore.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

// The one owner of the conversation files ("conversations-v1" under the storage root). Every
// operation runs, whole and one at a time, on the store's own thread and is offered as a task;
// the work itself is AgentConversationStoreCore's. Any thread may call; the tasks resume on the
// awaiting thread. Destroying the store waits for the operation in progress.
class AgentConversationStore
{
public:
    using Clock = AgentConversationStoreCore::Clock;
    using WorktreeAvailability = AgentConversationStoreCore::WorktreeAvailability;
    using PlanRevision = AgentConversationPlanRevision;
    template<typename T>
    using Task = QCoro::Task<AgentConversationResult<T>>;

    AgentConversationStore(QString storageRoot, std::shared_ptr<AgentConversationFiles> files,
                           Clock clock, std::chrono::milliseconds lockWait);
    ~AgentConversationStore();

    QCoro::Task<> close();
    QCoro::Task<QStringList> storageMaintenanceIssues();

    Task<QList<AgentConversation>> conversations(std::optional<QString> worktreeID = {});
    Task<AgentConversation> conversation(QUuid id);
    Task<AgentConversation> rename(QUuid id, QString title, quint64 expectedRevision);
    Task<std::optional<AgentConversation>> requestTitleGeneration(QUuid id,
                                                                  quint64 expectedRevision);
    Task<std::optional<AgentConversation>> finishTitleGeneration(QUuid id, QString title,
                                                                 quint64 expectedRevision);
    Task<std::optional<AgentConversation>> abandonTitleGeneration(QUuid id,
                                                                  quint64 expectedRevision);
    Task<std::optional<AgentConversation>> finishTitleRefresh(QUuid id, QString title,
                                                              quint64 expectedRevision);
    Task<AgentConversation> create(AgentConversationCreation creation, std::stop_token stop = {});
    Task<AgentSessionState> transcript(QUuid conversationID, QUuid segmentID);
    Task<std::optional<AgentInterruptedTurnState>> interruptedRecovery(QUuid conversationID);
    Task<AgentSessionState> recoveryTranscript(QUuid conversationID, QUuid segmentID,
                                               QUuid recoveryID);
    Task<AgentConversation>
    saveTranscript(AgentSessionState state, QUuid conversationID, QUuid segmentID,
                   quint64 expectedRevision, QStringList sourceItemIDs,
                   std::optional<AgentConversationRuntimeMetadata> runtimeMetadata,
                   std::optional<AgentInterruptedTurnState> interruptedTurn,
                   bool confirmedHandoffDelivery, std::stop_token stop = {});
    Task<void> requireNativeBindingAvailable(QUuid conversationID);
    Task<QList<AgentConversationGroup>> groups();
    Task<void> saveGroup(AgentConversationGroup group, std::stop_token stop = {});
    Task<void> completeGroupDeletion(QString worktreeID, QUuid operationID);
    Task<QString> savePlanDocument(QString text, QString path, PlanRevision expecting,
                                   std::stop_token stop = {});
    Task<void> savePlanSummary(QString text, QString path);
    Task<AgentConversation> adoptMigratedPlanDocument(AgentConversationPlanState plan,
                                                      QUuid conversationID,
                                                      quint64 expectedRevision);
    Task<WorktreeAvailability> worktreeAvailability(QUuid id);

private:
    // Runs `work` on the store's thread.
    template<typename Work>
    auto run(Work work) -> QFuture<std::invoke_result_t<Work, AgentConversationStoreCore &>>
    {
        using Result = std::invoke_result_t<Work, AgentConversationStoreCore &>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_thread.start([promise, work = std::move(work), core = m_core.get()]() mutable {
            promise->addResult(work(*core));
            promise->finish();
        });
        return future;
    }

    std::unique_ptr<AgentConversationStoreCore> m_core;
    QThreadPool m_thread; // one thread that never expires; destroyed first, after its work
};

} // namespace kestrune
