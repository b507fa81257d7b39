#include "git/remote/gitremotecommandrunner.h"

#include "git/gitservice.h"
#include "git/remote/gitmanagedcredentialhelper.h"
#include "git/remote/gitremotetransport.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

    bool needsNoSSH(const GitRemoteTransport &transport)
    {
        using Case = GitRemoteTransport::Kind::Case;
        const Case tag = transport.kind().tag;
        return tag == Case::githubHTTPS || tag == Case::https || tag == Case::localPath;
    }

} // namespace

GitRemoteCommandRunner::GitRemoteCommandRunner(
    std::shared_ptr<GitEnvironmentCommandExecuting> executor,
    std::shared_ptr<GitCredentialContextProviding> credentialContextProvider)
    : m_executor(std::move(executor)),
      m_credentialContextProvider(std::move(credentialContextProvider))
{
}

QStringList GitRemoteCommandRunner::managedGitHubConfiguration(const QString &login)
{
    const QString origin = u"https://"_s + GitRemoteTransport::gitHubHost();
    const QString credential = u"credential."_s + origin;
    return {u"-c"_s, credential + u".helper="_s,
            u"-c"_s, credential + u".helper="_s + managedCredentialHelperPath(),
            u"-c"_s, credential + u".username="_s + login,
            u"-c"_s, credential + u".useHttpPath=false"_s,
            u"-c"_s, u"http."_s + origin + u".followRedirects=initial"_s};
}

QString GitRemoteCommandRunner::fallbackSSHCommand()
{
    return u"/usr/bin/ssh -oBatchMode=yes -oStrictHostKeyChecking=accept-new"_s;
}

QCoro::Task<GitRunResult> GitRemoteCommandRunner::run(QStringList arguments, QString directory,
                                                      QStringList effectiveURLs,
                                                      GitEnvironmentOverrides environment,
                                                      std::stop_token cancellation) const
{
    QList<std::optional<GitRemoteTransport>> transports;
    bool anyGitHubHTTPS = false;
    for (const QString &url : effectiveURLs) {
        auto parsed = GitRemoteTransport::parse(url);
        anyGitHubHTTPS = anyGitHubHTTPS || (parsed && parsed->isGitHubHTTPS());
        transports.append(parsed ? std::optional(*parsed) : std::nullopt);
    }

    GitEnvironmentOverrides overrides
        = GitEnvironmentOverrides::none().setting(u"LC_ALL"_s, u"C"_s).merging(environment);
    const std::expected<bool, GitCommandError> fallback
        = co_await needsSSHFallback(transports, directory, cancellation);
    if (!fallback)
        co_return std::unexpected(fallback.error());
    if (*fallback) {
        overrides = overrides.settingFallback(u"GIT_SSH_COMMAND"_s, fallbackSSHCommand(),
                                              {u"GIT_SSH_COMMAND"_s, u"GIT_SSH"_s});
    }

    std::optional<GitCredentialContext> context;
    if (anyGitHubHTTPS) {
        auto managed = co_await managedContext(cancellation);
        if (!managed)
            co_return std::unexpected(managed.error());
        context = std::move(*managed);
    }
    if (context) {
        arguments = managedGitHubConfiguration(context->login) + arguments;
        overrides = overrides.removingVariables({u"GIT_TRACE"_s, u"GIT_CURL_VERBOSE"_s});
    }

    GitRunResult result = co_await m_executor->run(arguments, directory, overrides, cancellation);
    if (!result || !context)
        co_return result;
    co_return GitCommandResult::fromText(context->redactDiagnostic(result->stdout),
                                         context->redactDiagnostic(result->stderr),
                                         result->exitCode);
}

QCoro::Task<std::optional<QString>>
GitRemoteCommandRunner::resolveRemoteURL(QString remote, QString directory,
                                         std::stop_token cancellation) const
{
    const QStringList arguments {u"ls-remote"_s, u"--get-url"_s, u"--end-of-options"_s, remote};
    const auto result = co_await runIgnoringFailure(arguments, directory, cancellation);
    if (!result)
        co_return std::nullopt;
    if (*result && (*result)->exitCode == 0) {
        const QString url = (*result)->stdout.trimmed();
        if (!url.isEmpty())
            co_return url;
    }
    co_return remote;
}

QCoro::Task<std::expected<QStringList, GitCommandError>>
GitRemoteCommandRunner::resolveRemoteURLs(QString name, bool forPush, QString directory,
                                          std::stop_token cancellation) const
{
    // The name goes behind "--end-of-options" so one beginning with "-" is never an option.
    QStringList arguments = forPush
        ? QStringList {u"remote"_s, u"get-url"_s, u"--push"_s, u"--all"_s}
        : QStringList {u"remote"_s, u"get-url"_s, u"--all"_s};
    arguments << u"--end-of-options"_s << name;
    const auto result = co_await runIgnoringFailure(arguments, directory, cancellation);
    if (!result)
        co_return std::unexpected(result.error());
    if (!*result || (*result)->exitCode != 0)
        co_return QStringList {};
    co_return GitService::lines((*result)->stdout);
}

QCoro::Task<std::expected<std::optional<GitCommandResult>, GitCommandError>>
GitRemoteCommandRunner::runIgnoringFailure(QStringList arguments, QString directory,
                                           std::stop_token cancellation) const
{
    GitRunResult result = co_await m_executor->run(arguments, directory, cancellation);
    if (result)
        co_return std::optional(std::move(*result));
    if (result.error().isCancellation())
        co_return std::unexpected(GitCommandError::cancelled());
    co_return std::optional<GitCommandResult> {};
}

QCoro::Task<std::expected<bool, GitCommandError>>
GitRemoteCommandRunner::needsSSHFallback(QList<std::optional<GitRemoteTransport>> transports,
                                         QString directory, std::stop_token cancellation) const
{
    const bool allWithoutSSH
        = !transports.isEmpty() && std::ranges::all_of(transports, [](const auto &transport) {
              return transport && needsNoSSH(*transport);
          });
    if (allWithoutSSH)
        co_return false;
    const QStringList arguments {u"config"_s, u"--get"_s, u"core.sshCommand"_s};
    const auto result = co_await runIgnoringFailure(arguments, directory, cancellation);
    if (!result)
        co_return std::unexpected(result.error());
    co_return !*result || (*result)->exitCode != 0 || (*result)->stdout.trimmed().isEmpty();
}

QCoro::Task<std::expected<std::optional<GitCredentialContext>, GitCommandError>>
GitRemoteCommandRunner::managedContext(std::stop_token cancellation) const
{
    const GitCredentialContextResult result
        = co_await m_credentialContextProvider->credentialContext(cancellation);
    if (!result) {
        if (result.error().cancelled)
            co_return std::unexpected(GitCommandError::cancelled());
        co_return std::optional<GitCredentialContext> {};
    }
    const std::optional<GitCredentialContext> &context = *result;
    if (!context || context->login.isEmpty()
        || GitRemoteTransport::containsControlCharacters(context->login))
        co_return std::optional<GitCredentialContext> {};
    co_return context;
}

} // namespace kestrune
