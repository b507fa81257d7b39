#pragma once

#include "git/credentials/gitcredentialreceiptstoring.h"
#include "git/credentials/gitcredentialstoring.h"
#include "git/gitcommandexecuting.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune::test {

// A gate that holds calls until it is opened; opened by default.
class Gate
{
public:
    void close();
    void open();
    QFuture<void> passage() const;

private:
    std::shared_ptr<QPromise<void>> m_closed;
};

// The credential helper in memory: tokens by login, failures and gates per operation, and a log
// of the calls ("lookup al", "approve al", "reject al").
class MemoryCredentialHelper final : public GitCredentialStoring
{
public:
    QCoro::Task<GitCredentialLookupResult> lookup(QString host, QString login,
                                                  std::stop_token cancellation) override;
    QCoro::Task<GitCredentialChangeResult> approve(GitCredential credential,
                                                   std::stop_token cancellation) override;
    QCoro::Task<GitCredentialChangeResult> reject(GitCredential credential,
                                                  std::stop_token cancellation) override;

    QMap<QString, QString> tokens; // login -> token
    QMap<QString, GitCredentialStoreError> lookupFailures; // login -> error
    std::optional<GitCredentialStoreError> approveFailure;
    bool keepsErased = false;  // reject succeeds but changes nothing
    bool dropsStored = false;  // approve succeeds but changes nothing
    Gate lookupGate;
    Gate approveGate;
    QStringList calls;
};

// Receipts in memory by identity, in insertion order, with switchable failures.
class MemoryReceiptStore final : public GitCredentialReceiptStoring
{
public:
    QCoro::Task<GitCredentialReceiptResult<std::optional<GitCredentialReceipt>>>
    load(QString host, QString login, QString ownerNamespace) override;
    QCoro::Task<GitCredentialReceiptResult<QList<GitCredentialReceipt>>>
    loadAll(QString host) override;
    QCoro::Task<GitCredentialReceiptResult<void>> save(GitCredentialReceipt receipt) override;
    QCoro::Task<GitCredentialReceiptResult<void>>
    remove(QString host, QString login, QString ownerNamespace) override;

    std::optional<GitCredentialReceipt> find(const QString &login,
                                             const QString &ownerNamespace) const;

    QList<GitCredentialReceipt> receipts;
    bool failsLoad = false;
    bool failsLoadAll = false;
};

// Forwards to a real executor and records every run's arguments, environment overrides and
// standard input.
class RecordingInputExecutor final : public GitInputCommandExecuting
{
public:
    explicit RecordingInputExecutor(std::shared_ptr<GitInputCommandExecuting> real);

    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  std::stop_token cancellation) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment,
                                  std::stop_token cancellation) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment, QByteArray standardInput,
                                  std::stop_token cancellation) override;

    struct Run
    {
        QStringList arguments;
        GitEnvironmentOverrides environment;
        QByteArray standardInput;
    };
    QList<Run> runs;

private:
    std::shared_ptr<GitInputCommandExecuting> m_real;
};

// Answers every run with a fixed result, running nothing.
class CannedExecutor final : public GitInputCommandExecuting
{
public:
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  std::stop_token cancellation) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment,
                                  std::stop_token cancellation) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment, QByteArray standardInput,
                                  std::stop_token cancellation) override;

    GitCommandResult result;
    int runs = 0;
};

} // namespace kestrune::test
