#include "credentialfakes.h"

#include <QCoroFuture>
#include <QFuture>

namespace kestrune::test {

void Gate::close()
{
    m_closed = std::make_shared<QPromise<void>>();
    m_closed->start();
}

void Gate::open()
{
    if (m_closed)
        m_closed->finish();
    m_closed.reset();
}

QFuture<void> Gate::passage() const
{
    return m_closed ? m_closed->future() : QtFuture::makeReadyFuture();
}

QCoro::Task<GitCredentialLookupResult>
MemoryCredentialHelper::lookup(QString host, QString login, std::stop_token cancellation)
{
    calls.append(QStringLiteral("lookup ") + login);
    co_await lookupGate.passage();
    if (cancellation.stop_requested())
        co_return std::unexpected(GitCredentialStoreFailure::cancelled());
    if (lookupFailures.contains(login))
        co_return std::unexpected(lookupFailures.value(login));
    if (!tokens.contains(login))
        co_return std::optional<GitCredential> {};
    co_return std::optional(GitCredential {host, login, tokens.value(login)});
}

QCoro::Task<GitCredentialChangeResult> MemoryCredentialHelper::approve(GitCredential credential,
                                                                       std::stop_token)
{
    calls.append(QStringLiteral("approve ") + credential.login);
    co_await approveGate.passage();
    if (approveFailure)
        co_return std::unexpected(*approveFailure);
    if (!dropsStored)
        tokens.insert(credential.login, credential.secret);
    co_return GitCredentialChangeResult {};
}

QCoro::Task<GitCredentialChangeResult> MemoryCredentialHelper::reject(GitCredential credential,
                                                                      std::stop_token)
{
    calls.append(QStringLiteral("reject ") + credential.login);
    if (!keepsErased && tokens.value(credential.login) == credential.secret)
        tokens.remove(credential.login);
    co_return GitCredentialChangeResult {};
}

QCoro::Task<GitCredentialReceiptResult<std::optional<GitCredentialReceipt>>>
MemoryReceiptStore::load(QString host, QString login, QString ownerNamespace)
{
    if (failsLoad)
        co_return std::unexpected(GitCredentialReceiptStoreError::unavailable);
    std::optional<GitCredentialReceipt> found = find(login, ownerNamespace);
    if (found && found->host != host)
        found.reset();
    co_return found;
}

QCoro::Task<GitCredentialReceiptResult<QList<GitCredentialReceipt>>>
MemoryReceiptStore::loadAll(QString host)
{
    if (failsLoadAll)
        co_return std::unexpected(GitCredentialReceiptStoreError::unavailable);
    QList<GitCredentialReceipt> matching;
    for (const GitCredentialReceipt &receipt : std::as_const(receipts)) {
        if (receipt.host == host)
            matching.append(receipt);
    }
    co_return matching;
}

QCoro::Task<GitCredentialReceiptResult<void>> MemoryReceiptStore::save(GitCredentialReceipt receipt)
{
    for (GitCredentialReceipt &stored : receipts) {
        if (stored.host == receipt.host && stored.login == receipt.login
            && stored.ownerNamespace == receipt.ownerNamespace) {
            stored = receipt;
            co_return GitCredentialReceiptResult<void> {};
        }
    }
    receipts.append(receipt);
    co_return GitCredentialReceiptResult<void> {};
}

QCoro::Task<GitCredentialReceiptResult<void>>
MemoryReceiptStore::remove(QString host, QString login, QString ownerNamespace)
{
    receipts.removeIf([&](const GitCredentialReceipt &receipt) {
        return receipt.host == host && receipt.login == login
            && receipt.ownerNamespace == ownerNamespace;
    });
    co_return GitCredentialReceiptResult<void> {};
}

std::optional<GitCredentialReceipt> MemoryReceiptStore::find(const QString &login,
                                                             const QString &ownerNamespace) const
{
    for (const GitCredentialReceipt &receipt : receipts) {
        if (receipt.login == login && receipt.ownerNamespace == ownerNamespace)
            return receipt;
    }
    return std::nullopt;
}

RecordingInputExecutor::RecordingInputExecutor(std::shared_ptr<GitInputCommandExecuting> real)
    : m_real(std::move(real))
{
}

QCoro::Task<GitRunResult> RecordingInputExecutor::run(QStringList arguments, QString directory,
                                                      std::stop_token cancellation)
{
    return run(std::move(arguments), std::move(directory), GitEnvironmentOverrides::none(),
               QByteArray(), std::move(cancellation));
}

QCoro::Task<GitRunResult> RecordingInputExecutor::run(QStringList arguments, QString directory,
                                                      GitEnvironmentOverrides environment,
                                                      std::stop_token cancellation)
{
    return run(std::move(arguments), std::move(directory), std::move(environment), QByteArray(),
               std::move(cancellation));
}

QCoro::Task<GitRunResult> RecordingInputExecutor::run(QStringList arguments, QString directory,
                                                      GitEnvironmentOverrides environment,
                                                      QByteArray standardInput,
                                                      std::stop_token cancellation)
{
    runs.append({arguments, environment, standardInput});
    GitRunResult result
        = co_await m_real->run(arguments, directory, environment, standardInput, cancellation);
    co_return result;
}

QCoro::Task<GitRunResult> CannedExecutor::run(QStringList, QString, std::stop_token)
{
    ++runs;
    co_return GitRunResult(result); // a copy: QCoro moves from an lvalue of another type
}

QCoro::Task<GitRunResult> CannedExecutor::run(QStringList, QString, GitEnvironmentOverrides,
                                              std::stop_token)
{
    ++runs;
    co_return GitRunResult(result); // a copy: QCoro moves from an lvalue of another type
}

QCoro::Task<GitRunResult> CannedExecutor::run(QStringList, QString, GitEnvironmentOverrides,
                                              QByteArray, std::stop_token)
{
    ++runs;
    co_return GitRunResult(result); // a copy: QCoro moves from an lvalue of another type
}

} // namespace kestrune::test
