#pragma once

#include "git/credentials/gitcredentialstoring.h"
#include "git/gitcommandexecuting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrune {

// The system's only channel to the git credential helper: each call runs one `git credential
// fill|approve|reject` under a configuration that leaves only the managed helper
// (`managedCredentialHelperPath()`) to answer, keyed by host alone. The token travels only on
// git's standard input and output, never in arguments, the environment, an error or a log.
// Holds no state; calls may overlap and run on any thread with an event loop.
class GitCredentialStore final : public GitCredentialStoring
{
public:
    // The composition passes "/" (outside every repository) and 10 seconds.
    GitCredentialStore(std::shared_ptr<GitInputCommandExecuting> executor, QString workingDirectory,
                       std::chrono::milliseconds timeout);

    QCoro::Task<GitCredentialLookupResult> lookup(QString host, QString login,
                                                  std::stop_token cancellation = {}) override;
    QCoro::Task<GitCredentialChangeResult> approve(GitCredential credential,
                                                   std::stop_token cancellation = {}) override;
    QCoro::Task<GitCredentialChangeResult> reject(GitCredential credential,
                                                  std::stop_token cancellation = {}) override;

    // Not empty and free of CR, LF and NUL.
    static bool isValidField(const QString &field);
    // "-c credential.helper= -c credential.helper=<managed> -c credential.useHttpPath=false
    // credential <action>".
    static QStringList credentialArguments(const QString &action);
    // LC_ALL=C (git's messages untranslated) and no GIT_TRACE* or GIT_CURL_VERBOSE* variables.
    static GitEnvironmentOverrides environment();
    // The request lines, ending with an empty line; the password line only when one is given.
    static QByteArray credentialInput(const QString &host, const QString &login,
                                      const std::optional<QString> &secret);

private:
    using ExchangeResult = std::expected<GitCommandResult, GitCredentialStoreFailure>;

    QCoro::Task<ExchangeResult> run(QString action, QByteArray input,
                                    std::stop_token cancellation) const;
    QCoro::Task<GitCredentialChangeResult> mutate(QString action, GitCredential credential,
                                                  std::stop_token cancellation) const;

    const std::shared_ptr<GitInputCommandExecuting> m_executor;
    const QString m_workingDirectory;
    const std::chrono::milliseconds m_timeout;
};

} // namespace kestrune
