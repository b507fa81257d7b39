#include "git/credentials/gitcredentialcoordinator.h"

namespace kestrune {

namespace {

    using Reason = GitCredentialCleanupFailure::Reason;

} // namespace

QList<QString> GitCredentialCoordinator::keptLogins(const std::optional<QString> &keeping) const
{
    QList<QString> kept;
    if (keeping)
        kept.append(*keeping);
    if (m_provisioningLogin)
        kept.append(*m_provisioningLogin);
    if (m_activeCredential)
        kept.append(m_activeCredential->login);
    return kept;
}

QCoro::Task<GitCredentialCleanupResult>
GitCredentialCoordinator::cleanUpOwnedCredentials(std::optional<QString> keeping)
{
    const GitCredentialReceiptResult<QList<GitCredentialReceipt>> receipts
        = co_await m_receiptStore->loadAll(gitHubHost());
    if (!receipts)
        co_return std::unexpected(GitCredentialCleanupError::ownershipRecordsUnavailable());
    const QList<QString> kept = keptLogins(keeping);
    QList<GitCredentialCleanupFailure> failures;
    for (const GitCredentialReceipt &receipt : *receipts) {
        if (receipt.ownerNamespace != m_ownerNamespace || kept.contains(receipt.login))
            continue;
        const CleanupStepResult cleaned = co_await cleanUp(receipt);
        if (!cleaned)
            failures.append({receipt.login, cleaned.error()});
    }
    if (!failures.isEmpty())
        co_return std::unexpected(GitCredentialCleanupError::incomplete(failures));
    co_return GitCredentialCleanupResult {};
}

QCoro::Task<GitCredentialCoordinator::CleanupStepResult>
GitCredentialCoordinator::cleanUp(GitCredentialReceipt receipt)
{
    const GitCredentialLookupResult found
        = co_await m_credentialStore->lookup(gitHubHost(), receipt.login);
    if (!found)
        co_return std::unexpected(Reason::helperUnavailable);
    if (*found && fingerprint((*found)->secret) == receipt.tokenFingerprint) {
        const GitCredential owned = **found;
        const GitCredentialChangeResult erased = co_await rejectAndVerify(owned, {});
        if (!erased)
            co_return std::unexpected(Reason::helperUnavailable);
    } else if (*found) {
        co_return std::unexpected(Reason::credentialChanged);
    } else if (receipt.state == GitCredentialReceipt::State::verified) {
        co_return std::unexpected(Reason::removalUnconfirmed);
    }
    const GitCredentialReceiptResult<void> removed
        = co_await m_receiptStore->remove(receipt.host, receipt.login, receipt.ownerNamespace);
    if (!removed)
        co_return std::unexpected(Reason::helperUnavailable);
    co_return CleanupStepResult {};
}

QCoro::Task<GitCredentialCleanupResult>
GitCredentialCoordinator::forgetUnconfirmed(std::optional<QString> keeping)
{
    const GitCredentialReceiptResult<QList<GitCredentialReceipt>> receipts
        = co_await m_receiptStore->loadAll(gitHubHost());
    if (!receipts)
        co_return std::unexpected(GitCredentialCleanupError::ownershipRecordsUnavailable());
    const QList<QString> kept = keptLogins(keeping);
    QList<GitCredentialCleanupFailure> failures;
    for (const GitCredentialReceipt &receipt : *receipts) {
        if (receipt.ownerNamespace != m_ownerNamespace || kept.contains(receipt.login))
            continue;
        const GitCredentialLookupResult found
            = co_await m_credentialStore->lookup(gitHubHost(), receipt.login);
        if (!found) {
            failures.append({receipt.login, Reason::helperUnavailable});
            continue;
        }
        if (*found && fingerprint((*found)->secret) == receipt.tokenFingerprint)
            continue; // still confirmed
        const GitCredentialReceiptResult<void> removed
            = co_await m_receiptStore->remove(receipt.host, receipt.login, receipt.ownerNamespace);
        if (!removed)
            failures.append({receipt.login, Reason::helperUnavailable});
    }
    if (!failures.isEmpty())
        co_return std::unexpected(GitCredentialCleanupError::incomplete(failures));
    co_return GitCredentialCleanupResult {};
}

} // namespace kestrune
