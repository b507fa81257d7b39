#include "agent/conversations/agentconversationstore.h"

#include <QCoroFuture>

namespace kestrune {

using Core = AgentConversationStoreCore;

AgentConversationStore::AgentConversationStore(QString storageRoot,
                                               std::shared_ptr<AgentConversationFiles> files,
                                               Clock clock, std::chrono::milliseconds lockWait)
    : m_core(std::make_unique<Core>(std::move(storageRoot), std::move(files), std::move(clock),
                                    lockWait))
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
}

AgentConversationStore::~AgentConversationStore()
{
    m_thread.waitForDone();
}

QCoro::Task<> AgentConversationStore::close()
{
    co_await run([](Core &core) {
        core.close();
        return true;
    });
}

QCoro::Task<QStringList> AgentConversationStore::storageMaintenanceIssues()
{
    co_return co_await run([](Core &core) { return core.storageMaintenanceIssues(); });
}

AgentConversationStore::Task<QList<AgentConversation>>
AgentConversationStore::conversations(std::optional<QString> worktreeID)
{
    co_return co_await run([=](Core &core) { return core.conversations(worktreeID); });
}

AgentConversationStore::Task<AgentConversation> AgentConversationStore::conversation(QUuid id)
{
    co_return co_await run([=](Core &core) { return core.conversation(id); });
}

AgentConversationStore::Task<AgentConversation>
AgentConversationStore::rename(QUuid id, QString title, quint64 expectedRevision)
{
    co_return co_await run([=](Core &core) { return core.rename(id, title, expectedRevision); });
}

AgentConversationStore::Task<std::optional<AgentConversation>>
AgentConversationStore::requestTitleGeneration(QUuid id, quint64 expectedRevision)
{
    co_return co_await run(
        [=](Core &core) { return core.requestTitleGeneration(id, expectedRevision); });
}

AgentConversationStore::Task<std::optional<AgentConversation>>
AgentConversationStore::finishTitleGeneration(QUuid id, QString title, quint64 expectedRevision)
{
    co_return co_await run(
        [=](Core &core) { return core.finishTitleGeneration(id, title, expectedRevision); });
}

AgentConversationStore::Task<std::optional<AgentConversation>>
AgentConversationStore::abandonTitleGeneration(QUuid id, quint64 expectedRevision)
{
    co_return co_await run(
        [=](Core &core) { return core.abandonTitleGeneration(id, expectedRevision); });
}

AgentConversationStore::Task<std::optional<AgentConversation>>
AgentConversationStore::finishTitleRefresh(QUuid id, QString title, quint64 expectedRevision)
{
    co_return co_await run(
        [=](Core &core) { return core.finishTitleRefresh(id, title, expectedRevision); });
}

AgentConversationStore::Task<AgentConversation>
AgentConversationStore::create(AgentConversationCreation creation, std::stop_token stop)
{
    co_return co_await run([=](Core &core) { return core.create(creation, stop); });
}

AgentConversationStore::Task<AgentSessionState>
AgentConversationStore::transcript(QUuid conversationID, QUuid segmentID)
{
    co_return co_await run(
        [=](Core &core) { return core.transcript(conversationID, segmentID); });
}

AgentConversationStore::Task<std::optional<AgentInterruptedTurnState>>
AgentConversationStore::interruptedRecovery(QUuid conversationID)
{
    co_return co_await run([=](Core &core) { return core.interruptedRecovery(conversationID); });
}

AgentConversationStore::Task<AgentSessionState>
AgentConversationStore::recoveryTranscript(QUuid conversationID, QUuid segmentID,
                                           QUuid recoveryID)
{
    co_return co_await run([=](Core &core) {
        return core.recoveryTranscript(conversationID, segmentID, recoveryID);
    });
}

AgentConversationStore::Task<AgentConversation> AgentConversationStore::saveTranscript(
    AgentSessionState state, QUuid conversationID, QUuid segmentID, quint64 expectedRevision,
    QStringList sourceItemIDs, std::optional<AgentConversationRuntimeMetadata> runtimeMetadata,
    std::optional<AgentInterruptedTurnState> interruptedTurn, bool confirmedHandoffDelivery,
    std::stop_token stop)
{
    co_return co_await run([=](Core &core) {
        return core.saveTranscript(state, conversationID, segmentID, expectedRevision,
                                   sourceItemIDs, runtimeMetadata, interruptedTurn,
                                   confirmedHandoffDelivery, stop);
    });
}

AgentConversationStore::Task<void>
AgentConversationStore::requireNativeBindingAvailable(QUuid conversationID)
{
    co_return co_await run(
        [=](Core &core) { return core.requireNativeBindingAvailable(conversationID); });
}

AgentConversationStore::Task<QList<AgentConversationGroup>> AgentConversationStore::groups()
{
    co_return co_await run([](Core &core) { return core.groups(); });
}

AgentConversationStore::Task<void> AgentConversationStore::saveGroup(AgentConversationGroup group,
                                                                     std::stop_token stop)
{
    co_return co_await run([=](Core &core) { return core.saveGroup(group, stop); });
}

AgentConversationStore::Task<void>
AgentConversationStore::completeGroupDeletion(QString worktreeID, QUuid operationID)
{
    co_return co_await run(
        [=](Core &core) { return core.completeGroupDeletion(worktreeID, operationID); });
}

AgentConversationStore::Task<QString>
AgentConversationStore::savePlanDocument(QString text, QString path, PlanRevision expecting,
                                         std::stop_token stop)
{
    co_return co_await run(
        [=](Core &core) { return core.savePlanDocument(text, path, expecting, stop); });
}

AgentConversationStore::Task<void> AgentConversationStore::savePlanSummary(QString text,
                                                                           QString path)
{
    co_return co_await run([=](Core &core) { return core.savePlanSummary(text, path); });
}

AgentConversationStore::Task<AgentConversation>
AgentConversationStore::adoptMigratedPlanDocument(AgentConversationPlanState plan,
                                                  QUuid conversationID, quint64 expectedRevision)
{
    co_return co_await run([=](Core &core) {
        return core.adoptMigratedPlanDocument(plan, conversationID, expectedRevision);
    });
}

AgentConversationStore::Task<AgentConversationStore::WorktreeAvailability>
AgentConversationStore::worktreeAvailability(QUuid id)
{
    co_return co_await run([=](Core &core) { return core.worktreeAvailability(id); });
}

} // namespace kestrune
