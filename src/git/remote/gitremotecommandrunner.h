#pragma once

#include "git/gitcommandexecuting.h"
#include "git/gitcredentialcontext.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

class GitRemoteTransport;

// The one path of git commands that talk to a remote. Each run gets the C locale (so failures
// can be classified), a non-prompting SSH command when the user configured none, and, for a
// GitHub HTTPS remote with a managed credential, a per-host configuration that leaves only the
// managed helper and login, with git's trace variables removed and its output redacted. Holds no
// mutable state: calls are independent and may run concurrently.
class GitRemoteCommandRunner {
public:
    GitRemoteCommandRunner(
        std::shared_ptr<GitEnvironmentCommandExecuting> executor,
        std::shared_ptr<GitCredentialContextProviding> credentialContextProvider);

    // `effectiveURLs` are the URLs the command will contact. A non-zero exit is a result.
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  QStringList effectiveURLs, GitEnvironmentOverrides environment,
                                  std::stop_token cancellation = {}) const;
    // The URL git would contact for a remote name or URL, after the user's rewriting rules; the
    // input unchanged when git cannot tell; none only when cancelled (an expected QString
    // cannot be awaited under GCC 12).
    QCoro::Task<std::optional<QString>> resolveRemoteURL(QString remote, QString directory,
                                                         std::stop_token cancellation = {}) const;
    // The configured fetch or push URLs of a remote; empty when it has none or does not exist.
    // Fails only with `cancelled`.
    QCoro::Task<std::expected<QStringList, GitCommandError>>
    resolveRemoteURLs(QString name, bool forPush, QString directory,
                      std::stop_token cancellation = {}) const;

    // The ten "-c" arguments that make git use only the managed helper and `login` for the
    // GitHub HTTPS origin.
    static QStringList managedGitHubConfiguration(const QString &login);
    // The SSH command supplied when neither the configuration nor the environment names one.
    static QString fallbackSSHCommand();

private:
    // The result, none for a failure other than cancellation, or `cancelled`.
    QCoro::Task<std::expected<std::optional<GitCommandResult>, GitCommandError>>
    runIgnoringFailure(QStringList arguments, QString directory,
                       std::stop_token cancellation) const;
    QCoro::Task<std::expected<bool, GitCommandError>>
    needsSSHFallback(QList<std::optional<GitRemoteTransport>> transports, QString directory,
                     std::stop_token cancellation) const;
    QCoro::Task<std::expected<std::optional<GitCredentialContext>, GitCommandError>>
    managedContext(std::stop_token cancellation) const;

    const std::shared_ptr<GitEnvironmentCommandExecuting> m_executor;
    const std::shared_ptr<GitCredentialContextProviding> m_credentialContextProvider;
};

} // namespace kestrune
