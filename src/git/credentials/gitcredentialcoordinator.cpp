#include "git/credentials/gitcredentialcoordinator.h"

#include "git/credentials/gitcredentialstore.h"
#include "git/remote/gitremotetransport.h"

#include <QCoroFuture>
#include <QCryptographicHash>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

    using Error = GitCredentialProvisioningError;
    using Failure = GitCredentialProvisioningFailure;

    // How a helper failure reads to the caller of connect.
    Failure provisioningFailure(const GitCredentialStoreFailure &failure)
    {
        if (failure.isCancellation())
            return Failure::cancelled();
        switch (*failure.error) {
        case GitCredentialStoreError::invalidField:
            return Error::invalidCredential;
        case GitCredentialStoreError::timedOut:
            return Error::helperTimedOut;
        case GitCredentialStoreError::helperFailure:
        case GitCredentialStoreError::malformedResponse:
            break;
        }
        return Error::helperUnavailable;
    }

} // namespace

GitCredentialCoordinator::ChainTurn::ChainTurn(QFuture<void> predecessor,
                                               std::shared_ptr<QPromise<void>> done)
    : predecessor(std::move(predecessor)), m_done(std::move(done))
{
}

GitCredentialCoordinator::ChainTurn::~ChainTurn()
{
    if (m_done)
        m_done->finish();
}

GitCredentialCoordinator::GitCredentialCoordinator(
    std::shared_ptr<GitCredentialStoring> credentialStore,
    std::shared_ptr<GitCredentialReceiptStoring> receiptStore, QString ownerNamespace)
    : m_credentialStore(std::move(credentialStore)),
      m_receiptStore(std::move(receiptStore)),
      m_ownerNamespace(std::move(ownerNamespace)),
      m_thread(QThread::currentThread()),
      m_tail(QtFuture::makeReadyFuture())
{
}

std::shared_ptr<GitCredentialCoordinator>
GitCredentialCoordinator::create(std::shared_ptr<GitCredentialStoring> credentialStore,
                                 std::shared_ptr<GitCredentialReceiptStoring> receiptStore,
                                 QString ownerNamespace)
{
    return std::shared_ptr<GitCredentialCoordinator>(new GitCredentialCoordinator(
        std::move(credentialStore), std::move(receiptStore), std::move(ownerNamespace)));
}

QString GitCredentialCoordinator::fingerprint(const QString &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool GitCredentialCoordinator::isValidField(const QString &field)
{
    return GitCredentialStore::isValidField(field);
}

QString GitCredentialCoordinator::gitHubHost()
{
    return GitRemoteTransport::gitHubHost();
}

QString GitCredentialCoordinator::redactionPlaceholder()
{
    return u"<redacted>"_s;
}

GitCredentialCoordinator::ChainTurn GitCredentialCoordinator::enqueue()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> predecessor = std::exchange(m_tail, done->future());
    return ChainTurn(std::move(predecessor), std::move(done));
}

void GitCredentialCoordinator::endProvisioning(quint64 generation)
{
    if (m_provisioningGeneration != generation)
        return;
    m_provisioningLogin.reset();
    m_provisioningGeneration.reset();
    releaseProvisioningWaiters();
}

void GitCredentialCoordinator::releaseProvisioningWaiters()
{
    const QList<std::shared_ptr<Waiter>> waiters = std::exchange(m_provisioningWaiters, {});
    for (const std::shared_ptr<Waiter> &waiter : waiters)
        waiter->resolve(WaiterOutcome::released);
}

QCoro::Task<GitCredentialConnectResult> GitCredentialCoordinator::connect(QString login,
                                                                          QString token)
{
    Q_ASSERT(QThread::currentThread() == m_thread);
    const std::shared_ptr<GitCredentialCoordinator> self = shared_from_this();
    if (!isValidField(login) || !isValidField(token))
        co_return std::unexpected(Error::invalidCredential);
    const quint64 generation = ++m_generation;
    m_activeCredential.reset();
    m_provisioningLogin = login;
    m_provisioningGeneration = generation;
    // Waiters already waiting now wait for this provisioning.
    const ChainTurn turn = enqueue();
    co_await turn.predecessor;
    GitCredentialConnectResult result = co_await provision(login, token, generation);
    co_return result;
}

QCoro::Task<GitCredentialConnectResult>
GitCredentialCoordinator::provision(QString login, QString token, quint64 generation)
{
    if (!isCurrent(generation)) {
        endProvisioning(generation);
        co_return std::unexpected(Failure::cancelled());
    }
    const GitCredential credential {gitHubHost(), login, token};
    const StepResult reconciled = co_await reconcileExisting(credential, generation, {});
    if (!reconciled) {
        endProvisioning(generation);
        co_return std::unexpected(reconciled.error());
    }
    if (!isCurrent(generation)) {
        endProvisioning(generation);
        co_return std::unexpected(Failure::cancelled());
    }
    m_activeCredential = ActiveCredential {login, token};
    endProvisioning(generation);
    co_return GitCredentialConnectResult {};
}

QCoro::Task<GitCredentialCoordinator::StepResult>
GitCredentialCoordinator::reconcileExisting(GitCredential credential, quint64 generation,
                                            std::stop_token cancellation)
{
    const GitCredentialLookupResult existing
        = co_await m_credentialStore->lookup(credential.host, credential.login, cancellation);
    if (!existing)
        co_return std::unexpected(provisioningFailure(existing.error()));
    const GitCredentialReceiptResult<std::optional<GitCredentialReceipt>> loaded
        = co_await m_receiptStore->load(credential.host, credential.login, m_ownerNamespace);
    if (!loaded)
        co_return std::unexpected(Error::ownershipRecordUnavailable);
    if (!isCurrent(generation))
        co_return std::unexpected(Failure::cancelled());

    const std::optional<GitCredential> &found = *existing;
    const std::optional<GitCredentialReceipt> &receipt = *loaded;
    if (found && receipt && receipt->tokenFingerprint == fingerprint(found->secret)) {
        if (found->secret == credential.secret) {
            if (receipt->state == GitCredentialReceipt::State::verified)
                co_return StepResult {};
            const StepResult saved
                = co_await saveReceipt(credential, GitCredentialReceipt::State::verified);
            if (!saved)
                co_return saved;
            StepResult current = co_await ensureCurrent(generation, credential, cancellation);
            co_return current;
        }
        // Our own older token: take it back before handing over the new one.
        const GitCredential previous = *found;
        const GitCredentialChangeResult erased = co_await rejectAndVerify(previous, cancellation);
        if (!erased)
            co_return std::unexpected(provisioningFailure(erased.error()));
        const StepResult removed = co_await removeReceipt(credential.login);
        if (!removed)
            co_return removed;
        if (!isCurrent(generation))
            co_return std::unexpected(Failure::cancelled());
        StepResult approved = co_await approveAndVerify(credential, generation, cancellation);
        co_return approved;
    }
    if (receipt) {
        // A receipt that does not match the helper's credential proves nothing any more.
        const StepResult removed = co_await removeReceipt(credential.login);
        if (!removed)
            co_return removed;
    }
    if (found) {
        // Someone else's credential: adopted when it is the same token, otherwise left alone.
        if (found->secret == credential.secret)
            co_return StepResult {};
        co_return std::unexpected(Error::conflictingUnownedCredential);
    }
    StepResult approved = co_await approveAndVerify(credential, generation, cancellation);
    co_return approved;
}

QCoro::Task<GitCredentialCoordinator::StepResult>
GitCredentialCoordinator::approveAndVerify(GitCredential credential, quint64 generation,
                                           std::stop_token cancellation)
{
    const StepResult pending = co_await saveReceipt(credential, GitCredentialReceipt::State::pending);
    if (!pending)
        co_return pending;
    if (const StepResult current = co_await ensureCurrent(generation, credential, cancellation);
        !current)
        co_return current;
    const GitCredentialChangeResult approved
        = co_await m_credentialStore->approve(credential, cancellation);
    if (!approved)
        co_return std::unexpected(provisioningFailure(approved.error()));
    if (const StepResult current = co_await ensureCurrent(generation, credential, cancellation);
        !current)
        co_return current;
    const GitCredentialLookupResult readBack
        = co_await m_credentialStore->lookup(credential.host, credential.login, cancellation);
    if (!readBack)
        co_return std::unexpected(provisioningFailure(readBack.error()));
    if (const StepResult current = co_await ensureCurrent(generation, credential, cancellation);
        !current)
        co_return current;
    if (*readBack == credential) {
        const StepResult verified
            = co_await saveReceipt(credential, GitCredentialReceipt::State::verified);
        if (!verified)
            co_return verified;
        StepResult current = co_await ensureCurrent(generation, credential, cancellation);
        co_return current;
    }
    const StepResult removed = co_await removeReceipt(credential.login);
    if (!removed)
        co_return removed;
    co_return std::unexpected(Error::verificationFailed);
}

QCoro::Task<GitCredentialCoordinator::StepResult>
GitCredentialCoordinator::saveReceipt(GitCredential credential, GitCredentialReceipt::State state)
{
    GitCredentialReceipt receipt;
    receipt.host = credential.host;
    receipt.login = credential.login;
    receipt.tokenFingerprint = fingerprint(credential.secret);
    receipt.ownerNamespace = m_ownerNamespace;
    receipt.state = state;
    const GitCredentialReceiptResult<void> saved = co_await m_receiptStore->save(receipt);
    if (!saved)
        co_return std::unexpected(Error::ownershipRecordUnavailable);
    co_return StepResult {};
}

QCoro::Task<GitCredentialCoordinator::StepResult>
GitCredentialCoordinator::removeReceipt(QString login)
{
    const GitCredentialReceiptResult<void> removed
        = co_await m_receiptStore->remove(gitHubHost(), login, m_ownerNamespace);
    if (!removed)
        co_return std::unexpected(Error::ownershipRecordUnavailable);
    co_return StepResult {};
}

QCoro::Task<GitCredentialCoordinator::StepResult>
GitCredentialCoordinator::ensureCurrent(quint64 generation, GitCredential credential,
                                        std::stop_token cancellation)
{
    if (isCurrent(generation))
        co_return StepResult {};
    // Overtaken: take back what this provisioning put in place, as far as that goes.
    const GitCredentialLookupResult found
        = co_await m_credentialStore->lookup(credential.host, credential.login, cancellation);
    if (!found)
        co_return std::unexpected(Failure::cancelled());
    if (*found == credential) {
        const GitCredentialChangeResult erased = co_await rejectAndVerify(credential, cancellation);
        if (erased)
            co_await m_receiptStore->remove(credential.host, credential.login, m_ownerNamespace);
        co_return std::unexpected(Failure::cancelled());
    }
    if (*found) // someone else's credential by now: left alone
        co_return std::unexpected(Failure::cancelled());
    const GitCredentialReceiptResult<std::optional<GitCredentialReceipt>> receipt
        = co_await m_receiptStore->load(credential.host, credential.login, m_ownerNamespace);
    if (receipt && *receipt && (*receipt)->state == GitCredentialReceipt::State::pending
        && (*receipt)->tokenFingerprint == fingerprint(credential.secret))
        co_await m_receiptStore->remove(credential.host, credential.login, m_ownerNamespace);
    co_return std::unexpected(Failure::cancelled());
}

QCoro::Task<GitCredentialChangeResult>
GitCredentialCoordinator::rejectAndVerify(GitCredential credential, std::stop_token cancellation)
{
    const GitCredentialChangeResult rejected
        = co_await m_credentialStore->reject(credential, cancellation);
    if (!rejected)
        co_return rejected;
    const GitCredentialLookupResult found
        = co_await m_credentialStore->lookup(credential.host, credential.login, cancellation);
    if (!found)
        co_return std::unexpected(found.error());
    if (*found && (*found)->secret == credential.secret)
        co_return std::unexpected(GitCredentialStoreError::helperFailure);
    co_return GitCredentialChangeResult {};
}

} // namespace kestrune
