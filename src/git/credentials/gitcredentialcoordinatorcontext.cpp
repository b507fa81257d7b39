#include "git/credentials/gitcredentialcoordinator.h"

#include <QCoroFuture>

namespace kestrune {

QCoro::Task<GitCredentialContextResult>
GitCredentialCoordinator::credentialContext(std::stop_token cancellation)
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const std::shared_ptr<GitCredentialCoordinator> self = shared_from_this();
    const GitProviderError cancelled {true, {}};
    if (cancellation.stop_requested())
        co_return std::unexpected(cancelled);
    if (m_provisioningGeneration) {
        const auto waiter = std::make_shared<Waiter>();
        m_provisioningWaiters.append(waiter);
        QFuture<WaiterOutcome> released = waiter->outcome();
        const std::stop_callback onCancel(cancellation,
                                          [waiter] { waiter->resolve(WaiterOutcome::cancelled); });
        // Goes on once that provisioning ended, without waiting for one that started since.
        if (co_await released == WaiterOutcome::cancelled)
            co_return std::unexpected(cancelled);
    }
    if (!m_activeCredential)
        co_return std::optional<GitCredentialContext> {};

    const quint64 generation = m_generation;
    const ActiveCredential active = *m_activeCredential;
    m_provisioningLogin = active.login;
    m_provisioningGeneration = generation;
    StepResult checked = std::unexpected(GitCredentialProvisioningFailure::cancelled());
    {
        const ChainTurn turn = enqueue();
        co_await turn.predecessor;
        if (!cancellation.stop_requested() && isCurrent(generation)) {
            const GitCredential credential {gitHubHost(), active.login, active.token};
            checked = co_await reconcileExisting(credential, generation, cancellation);
        }
    }
    endProvisioning(generation);
    if (checked) {
        if (cancellation.stop_requested() || !isCurrent(generation))
            co_return std::unexpected(cancelled);
        const QString token = active.token;
        co_return std::optional(GitCredentialContext {active.login, [token](const QString &text) {
            return QString(text).replace(token, redactionPlaceholder());
        }});
    }
    if (checked.error().isCancellation())
        co_return std::unexpected(cancelled);
    // The account stays active; the next call checks again.
    co_return std::optional<GitCredentialContext> {};
}

QCoro::Task<GitCredentialCleanupResult> GitCredentialCoordinator::disconnect()
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const std::shared_ptr<GitCredentialCoordinator> self = shared_from_this();
    ++m_generation;
    m_activeCredential.reset();
    m_provisioningLogin.reset();
    m_provisioningGeneration.reset();
    releaseProvisioningWaiters();
    const ChainTurn turn = enqueue();
    co_await turn.predecessor;
    GitCredentialCleanupResult result = co_await cleanUpOwnedCredentials(std::nullopt);
    co_return result;
}

QCoro::Task<GitCredentialCleanupResult>
GitCredentialCoordinator::reconcileOwnedCredentials(std::optional<QString> keeping)
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const std::shared_ptr<GitCredentialCoordinator> self = shared_from_this();
    const ChainTurn turn = enqueue();
    co_await turn.predecessor;
    GitCredentialCleanupResult result = co_await cleanUpOwnedCredentials(keeping);
    co_return result;
}

QCoro::Task<GitCredentialCleanupResult>
GitCredentialCoordinator::forgetUnconfirmedCredentials(std::optional<QString> keeping)
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const std::shared_ptr<GitCredentialCoordinator> self = shared_from_this();
    const ChainTurn turn = enqueue();
    co_await turn.predecessor;
    GitCredentialCleanupResult result = co_await forgetUnconfirmed(keeping);
    co_return result;
}

} // namespace kestrune
