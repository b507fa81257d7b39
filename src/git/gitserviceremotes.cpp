// Which remote a push or pull talks to, the recovery target of a refused SSH key, and how a
// failed remote command becomes an error.
#include "git/gitservice.h"

#include "git/gitcommands.h"
#include "git/gitrefname.h"
#include "git/remote/gitcredentialmask.h"
#include "git/remote/gitremotetransport.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

    // The trimmed output of a run that succeeded with something to say; any error is no value.
    std::optional<QString> valueOf(const GitRunResult &result)
    {
        if (!result || result->exitCode != 0)
            return std::nullopt;
        const QString value = result->stdout.trimmed();
        return value.isEmpty() ? std::nullopt : std::optional(value);
    }

    struct RemoteStepWords {
        QString command;
        GitError (*error)(const QString &);
        GitRemoteFailure::Operation (*operation)(const QString &);
        GitRemoteURLSlot slot;
    };

    RemoteStepWords wordsOf(GitService::RemoteStep step)
    {
        switch (step) {
        case GitService::RemoteStep::fetch:
            return {u"git fetch"_s, GitError::fetchFailed, GitRemoteFailure::Operation::fetch,
                    GitRemoteURLSlot::fetch()};
        case GitService::RemoteStep::pull:
            return {u"git pull"_s, GitError::pullFailed, GitRemoteFailure::Operation::pull,
                    GitRemoteURLSlot::fetch()};
        case GitService::RemoteStep::publish:
            return {u"git push"_s, GitError::pushFailed, GitRemoteFailure::Operation::publish,
                    GitRemoteURLSlot::push(0)};
        case GitService::RemoteStep::push:
            break;
        }
        return {u"git push"_s, GitError::pushFailed, GitRemoteFailure::Operation::push,
                GitRemoteURLSlot::push(0)};
    }

} // namespace

bool GitService::isPushableBranch(const QString &branch)
{
    // A name git would read as an option, or as a forced ("+") refspec, is never pushed.
    return GitRefName::isSafe(branch) && !branch.startsWith(u'+');
}

GitRemoteCommandRunner GitService::remoteRunner() const
{
    return {m_commandExecutor, m_credentialContextProvider};
}

std::optional<GitRemoteTransport> GitService::firstTransport(const QStringList &urls)
{
    for (const QString &url : urls) {
        if (auto transport = GitRemoteTransport::parse(url))
            return *transport;
    }
    return std::nullopt;
}

QCoro::Task<QString> GitService::defaultRemoteName(QString worktree,
                                                   std::stop_token cancellation)
{
    const QString branch = co_await headBranchName(worktree, cancellation);
    if (!branch.isEmpty()) {
        const QStringList pushRemote = GitCommands::branchPushRemote(branch);
        if (auto value = valueOf(co_await run(pushRemote, worktree, cancellation)))
            co_return *value;
    }
    const QStringList pushDefault = GitCommands::pushDefaultRemote();
    if (auto value = valueOf(co_await run(pushDefault, worktree, cancellation)))
        co_return *value;
    if (!branch.isEmpty()) {
        const QStringList branchRemote = GitCommands::branchRemote(branch);
        if (auto value = valueOf(co_await run(branchRemote, worktree, cancellation)))
            co_return *value;
    }
    const GitRunResult remotes = co_await run(GitCommands::listRemotes(), worktree, cancellation);
    if (!remotes || remotes->exitCode != 0)
        co_return u"origin"_s;
    const QString first = remotes->stdout.trimmed().section(u'\n', 0, 0);
    co_return first.isEmpty() ? u"origin"_s : first;
}

QCoro::Task<QString> GitService::upstreamRemoteName(QString worktree,
                                                    std::stop_token cancellation)
{
    const QString branch = co_await headBranchName(worktree, cancellation);
    const QStringList branchRemote = GitCommands::branchRemote(branch);
    if (auto value = valueOf(co_await run(branchRemote, worktree, cancellation)))
        co_return *value;
    co_return co_await defaultRemoteName(worktree, cancellation);
}

QCoro::Task<QStringList> GitService::configuredValues(QString key, QString worktree,
                                                      std::stop_token cancellation)
{
    const QStringList arguments = GitCommands::configGetAll() << key;
    const GitRunResult result = co_await run(arguments, worktree, cancellation);
    if (!result || result->exitCode != 0)
        co_return QStringList {};
    co_return lines(result->stdout);
}

QCoro::Task<std::optional<GitRemoteRecoveryTarget>>
GitService::recoveryTarget(QStringList urls, GitRemoteURLSlot slot, QString remote,
                           QString repositoryPath, std::stop_token cancellation)
{
    if (urls.size() != 1)
        co_return std::nullopt;
    const auto transport = GitRemoteTransport::parse(urls.first());
    if (!transport || !transport->isGitHubSSH())
        co_return std::nullopt;
    const std::optional<QString> replacement = transport->canonicalGitHubHTTPSURL();
    if (!replacement)
        co_return std::nullopt;

    QString key = u"remote."_s + remote + u".url"_s;
    GitRemoteURLSlot reported = GitRemoteURLSlot::fetch();
    if (slot.kind == GitRemoteURLSlot::Kind::push) {
        const QString pushKey = u"remote."_s + remote + u".pushurl"_s;
        if (!(co_await configuredValues(pushKey, repositoryPath, cancellation)).isEmpty()) {
            key = pushKey;
            reported = GitRemoteURLSlot::push(0);
        }
    }
    const QStringList configured = co_await configuredValues(key, repositoryPath, cancellation);
    if (configured != urls)
        co_return std::nullopt;

    const QString worktreeIdentity = QDir::cleanPath(repositoryPath);
    const std::optional<QString> mainRoot
        = co_await mainWorktreeRoot(repositoryPath, cancellation);
    co_return GitRemoteRecoveryTarget {mainRoot.value_or(worktreeIdentity),
                                       worktreeIdentity,
                                       remote,
                                       reported,
                                       urls.first(),
                                       *replacement};
}

QCoro::Task<GitServiceError> GitService::remoteCommandFailure(GitCommandResult result,
                                                              RemoteStep step, QString remote,
                                                              QStringList effectiveURLs,
                                                              QString worktree,
                                                              std::stop_token cancellation)
{
    const RemoteStepWords words = wordsOf(step);
    const QString userMessage = GitCredentialMask::masked(
        result.diagnosticMessage(exitedWithCode(words.command, result.exitCode)));
    const QString rawDiagnostic
        = result.diagnosticMessage(exitedWithCode(u"git"_s, result.exitCode));
    const std::optional<GitRemoteTransport> transport = firstTransport(effectiveURLs);
    if (!transport)
        co_return GitServiceError {words.error(userMessage)};

    GitRemoteFailure failure
        = GitRemoteFailure::classify(words.operation(remote), *transport, rawDiagnostic);
    if (failure.kind == GitRemoteFailure::Kind::otherGitFailure)
        co_return GitServiceError {words.error(userMessage)};
    if (failure.kind == GitRemoteFailure::Kind::sshPublicKeyRejected) {
        failure.recoveryTarget = co_await recoveryTarget(effectiveURLs, words.slot, remote,
                                                         worktree, cancellation);
    }
    co_return GitServiceError {std::move(failure)};
}

} // namespace kestrune
