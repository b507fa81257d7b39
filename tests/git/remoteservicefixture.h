#pragma once

#include "gitfixture.h"

#include "git/gitcommandexecuting.h"
#include "git/gitcredentialcontext.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune::test {

// Forwards to the real executor, records every argument vector, and answers the runs that
// `intercept` claims with its result instead of running git.
class InterceptingExecutor final : public GitEnvironmentCommandExecuting
{
public:
    explicit InterceptingExecutor(std::shared_ptr<GitEnvironmentCommandExecuting> real);

    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  std::stop_token cancellation) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment,
                                  std::stop_token cancellation) override;

    // The recorded vectors that contain `word`.
    QList<QStringList> runsWith(const QString &word) const;

    QList<QStringList> runs;
    std::function<std::optional<GitCommandResult>(const QStringList &)> intercept;

private:
    std::shared_ptr<GitEnvironmentCommandExecuting> m_real;
};

// Hands out a fixed credential context and counts the requests.
class FixedCredentialContextProvider final : public GitCredentialContextProviding
{
public:
    QCoro::Task<GitCredentialContextResult> credentialContext(std::stop_token) override;

    GitCredentialContextResult result;
    int requests = 0;
};

// A git service whose children reach SSH remotes through the fake ssh of tests/fixtures/git,
// plus helpers for bare remotes and clones made with git directly.
class RemoteServiceFixture
{
public:
    RemoteServiceFixture();

    // Rebuilds the executor and service with the fake ssh answering in `mode` and
    // `credentials` as the credential-context provider.
    void useSSHMode(const QString &mode, const QString &marker = {});

    // A bare repository holding the history of a fresh one-commit repository.
    QString bareRepository(const QString &name);
    // A clone of `remote` with the test identity configured.
    QString cloneOf(const QString &remote, const QString &name);
    // Writes `file` in `repository` and commits it.
    void commitFile(const QString &repository, const QString &file, const QByteArray &contents,
                    const QString &message = QStringLiteral("Change"));
    QString head(const QString &repository, const QString &revision = QStringLiteral("HEAD"));

    // The failure of a service result, for assertions.
    static const GitServiceError &errorOf(const GitResult<void> &result);

    GitFixture repositories;
    PassThroughToolPath toolPath;
    std::shared_ptr<FixedIdentityProvider> identity = std::make_shared<FixedIdentityProvider>();
    std::shared_ptr<GitCredentialContextProviding> credentials
        = std::make_shared<UnavailableGitCredentialContextProvider>();
    std::shared_ptr<InterceptingExecutor> executor;
    std::shared_ptr<GitService> service;
};

QString gitHubSSH(const QString &path); // "git@<GitHub host>:<path>"

} // namespace kestrune::test
