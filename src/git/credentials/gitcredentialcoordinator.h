#pragma once

#include "git/credentials/gitcontinuationbox.h"
#include "git/credentials/gitcredentiallifecycle.h"
#include "git/credentials/gitcredentialreceiptstoring.h"
#include "git/credentials/gitcredentialstoring.h"
#include "git/gitcredentialcontext.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

// Alone decides whether and which GitHub token sits in the git credential helper: it provisions
// the token under an ownership receipt and reads it back, never overwrites a credential someone
// else saved, re-checks the credential before handing out a context, and takes back only what it
// put there. Every connect and disconnect bumps a generation; work of an older generation is
// overtaken, rolls back what it put in place and ends with cancellation.
//
// An actor by thread: its fields are touched only on the thread that created it (callers call
// from there; every await resumes there). Changes to the helper and the receipts run one at a
// time on a serial chain, in the order they were asked for. Made with `create()`: running work
// holds it. Logs nothing.
class GitCredentialCoordinator final
    : public GitCredentialLifecycle,
      public GitCredentialContextProviding,
      public std::enable_shared_from_this<GitCredentialCoordinator>
{
public:
    static std::shared_ptr<GitCredentialCoordinator>
    create(std::shared_ptr<GitCredentialStoring> credentialStore,
           std::shared_ptr<GitCredentialReceiptStoring> receiptStore, QString ownerNamespace);

    QCoro::Task<GitCredentialConnectResult> connect(QString login, QString token) override;
    QCoro::Task<GitCredentialCleanupResult> disconnect() override;
    QCoro::Task<GitCredentialCleanupResult>
    reconcileOwnedCredentials(std::optional<QString> keeping) override;
    QCoro::Task<GitCredentialCleanupResult>
    forgetUnconfirmedCredentials(std::optional<QString> keeping) override;
    // The active account's context after re-checking its credential; none without one or when
    // the re-check fails. Fails only with cancellation.
    QCoro::Task<GitCredentialContextResult>
    credentialContext(std::stop_token cancellation = {}) override;

    // SHA-256 of the token's UTF-8 bytes as 64 lowercase hexadecimal digits.
    static QString fingerprint(const QString &token);
    // Not empty and free of CR, LF and NUL.
    static bool isValidField(const QString &field);
    // The host of every credential and receipt: the configured GitHub host.
    static QString gitHubHost();
    // "<redacted>", what `redactDiagnostic` puts in place of the token.
    static QString redactionPlaceholder();

private:
    struct ActiveCredential
    {
        QString login;
        QString token;
    };
    enum class WaiterOutcome { released, cancelled };
    using Waiter = GitContinuationBox<WaiterOutcome>;
    using StepResult = std::expected<void, GitCredentialProvisioningFailure>;
    using CleanupStepResult = std::expected<void, GitCredentialCleanupFailure::Reason>;

    // One place on the serial chain: the predecessor to wait for, and the promise that lets the
    // successor go when this turn's holder goes away.
    class ChainTurn
    {
    public:
        ChainTurn(QFuture<void> predecessor, std::shared_ptr<QPromise<void>> done);
        ChainTurn(ChainTurn &&) = default;
        ~ChainTurn();
        QFuture<void> predecessor;

    private:
        std::shared_ptr<QPromise<void>> m_done;
    };

    GitCredentialCoordinator(std::shared_ptr<GitCredentialStoring> credentialStore,
                             std::shared_ptr<GitCredentialReceiptStoring> receiptStore,
                             QString ownerNamespace);

    ChainTurn enqueue();
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    void endProvisioning(quint64 generation);
    void releaseProvisioningWaiters();
    QList<QString> keptLogins(const std::optional<QString> &keeping) const;

    // Provisioning (gitcredentialcoordinator.cpp).
    QCoro::Task<GitCredentialConnectResult> provision(QString login, QString token,
                                                      quint64 generation);
    QCoro::Task<StepResult> reconcileExisting(GitCredential credential, quint64 generation,
                                              std::stop_token cancellation);
    QCoro::Task<StepResult> approveAndVerify(GitCredential credential, quint64 generation,
                                             std::stop_token cancellation);
    QCoro::Task<StepResult> saveReceipt(GitCredential credential, GitCredentialReceipt::State state);
    QCoro::Task<StepResult> removeReceipt(QString login);
    QCoro::Task<StepResult> ensureCurrent(quint64 generation, GitCredential credential,
                                          std::stop_token cancellation);
    QCoro::Task<GitCredentialChangeResult> rejectAndVerify(GitCredential credential,
                                                           std::stop_token cancellation);

    // Clean-up (gitcredentialcleanup.cpp).
    QCoro::Task<GitCredentialCleanupResult> cleanUpOwnedCredentials(std::optional<QString> keeping);
    QCoro::Task<CleanupStepResult> cleanUp(GitCredentialReceipt receipt);
    QCoro::Task<GitCredentialCleanupResult> forgetUnconfirmed(std::optional<QString> keeping);

    const std::shared_ptr<GitCredentialStoring> m_credentialStore;
    const std::shared_ptr<GitCredentialReceiptStoring> m_receiptStore;
    const QString m_ownerNamespace;
    QThread *const m_thread;

    quint64 m_generation = 0;
    std::optional<ActiveCredential> m_activeCredential;
    std::optional<QString> m_provisioningLogin;
    std::optional<quint64> m_provisioningGeneration; // present while a provisioning runs
    QList<std::shared_ptr<Waiter>> m_provisioningWaiters;
    QFuture<void> m_tail; // the chain's last turn
};

} // namespace kestrune
