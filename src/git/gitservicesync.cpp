// Fetch, pull and push, the ahead and behind counts, and the recent commit lists.
#include "git/gitservice.h"

#include "core/iso8601coding.h"
#include "git/gitcommands.h"
#include "git/remote/gitremotecommandrunner.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

using GitCommands::endOfOptions;

namespace {

    GitServiceError failure(GitError error)
    {
        return GitServiceError {std::move(error)};
    }

    // Standard error (trimmed when asked), one space, standard output, in lower case: the text
    // whose phrases decide how a failed remote command is reported.
    QString loweredOutput(const GitCommandResult &result, bool trimError)
    {
        const QString error = trimError ? result.stderr.trimmed() : result.stderr;
        return (error + u' ' + result.stdout).toLower();
    }

    bool containsAny(const QString &text, std::initializer_list<QStringView> phrases)
    {
        return std::ranges::any_of(phrases,
                                   [&](QStringView phrase) { return text.contains(phrase); });
    }

} // namespace

QCoro::Task<GitResult<void>> GitService::fetchRemote(QString worktree,
                                                     std::stop_token cancellation)
{
    const GitRunResult listed = co_await run(GitCommands::listRemotes(), worktree, cancellation);
    if (!listed)
        co_return std::unexpected(GitServiceError {listed.error()});
    if (listed->exitCode != 0) {
        const QString message
            = listed->diagnosticMessage(exitedWithCode(u"git remote"_s, listed->exitCode));
        if (message.toLower().contains(notARepositoryMarker()))
            co_return std::unexpected(failure(GitError::notAGitRepository()));
        co_return std::unexpected(failure(GitError::fetchFailed(message)));
    }

    const GitRemoteCommandRunner runner = remoteRunner();
    std::optional<GitServiceError> pending;
    const QStringList remotes = lines(listed->stdout);
    for (const QString &remote : remotes) {
        const QStringList skipProbe {u"config"_s, u"--bool"_s, u"--get"_s,
                                     u"remote."_s + remote + u".skipFetchAll"_s};
        const GitRunResult skip = co_await run(skipProbe, worktree, cancellation);
        if (!skip && skip.error().isCancellation())
            co_return std::unexpected(GitServiceError {skip.error()});
        if (skip && skip->exitCode == 0 && skip->stdout.trimmed().toLower() == u"true")
            continue;

        const auto urls = co_await runner.resolveRemoteURLs(remote, false, worktree, cancellation);
        if (!urls)
            co_return std::unexpected(GitServiceError {urls.error()});
        const QStringList fetch {u"fetch"_s, u"--prune"_s, u"--quiet"_s, endOfOptions, remote};
        const GitRunResult fetched = co_await runner.run(fetch, worktree, *urls,
                                                         GitEnvironmentOverrides::none(),
                                                         cancellation);
        if (!fetched)
            co_return std::unexpected(GitServiceError {fetched.error()});
        if (fetched->exitCode == 0)
            continue;
        if (loweredOutput(*fetched, false).contains(notARepositoryMarker()))
            co_return std::unexpected(failure(GitError::notAGitRepository()));
        if (!pending) {
            pending = co_await remoteCommandFailure(*fetched, RemoteStep::fetch, remote, *urls,
                                                    worktree, cancellation);
        }
    }
    if (pending)
        co_return std::unexpected(*pending);
    co_return {};
}

QCoro::Task<GitResult<void>> GitService::pullChanges(QString worktree, bool fastForwardOnly,
                                                     std::stop_token cancellation)
{
    QStringList arguments {u"pull"_s, u"--ff-only"_s};
    GitEnvironmentOverrides environment = GitEnvironmentOverrides::none();
    if (!fastForwardOnly) {
        // A merge pull may create a merge commit, which needs an identity.
        arguments = QStringList {u"pull"_s, u"--no-rebase"_s};
        const GitResult<GitEnvironmentOverrides> identity
            = co_await commitIdentityOverrides(worktree, cancellation);
        if (!identity)
            co_return std::unexpected(identity.error());
        environment = *identity;
    }

    const QString remote = co_await upstreamRemoteName(worktree, cancellation);
    const GitRemoteCommandRunner runner = remoteRunner();
    const auto urls = co_await runner.resolveRemoteURLs(remote, false, worktree, cancellation);
    if (!urls)
        co_return std::unexpected(GitServiceError {urls.error()});
    const GitRunResult pulled
        = co_await runner.run(arguments, worktree, *urls, environment, cancellation);
    if (!pulled)
        co_return std::unexpected(GitServiceError {pulled.error()});
    if (pulled->exitCode == 0)
        co_return {};

    const QString text = loweredOutput(*pulled, true);
    if (containsAny(text, {u"not possible to fast-forward", u"fatal: not possible"})) {
        co_return std::unexpected(failure(GitError::pullFailed(
            u"Remote changes cannot be merged because branches have diverged.\n\n"
            u"Please rebase or merge manually outside the app."_s)));
    }
    if (text.contains(u"conflict")) {
        if (fastForwardOnly) {
            co_return std::unexpected(failure(GitError::pullFailed(
                u"There are merge conflicts that need to be resolved manually."_s)));
        }
        // The abort runs even after the caller's stop, so the worktree is not left mid-merge.
        const GitRunResult aborted = co_await run(GitCommands::abortMerge(), worktree, {});
        if (!aborted || aborted->exitCode != 0) {
            co_return std::unexpected(failure(GitError::pullFailed(
                u"Sync found merge conflicts, but Kestrune could not abort the merge "
                u"automatically. Resolve the merge state manually outside the app before "
                u"syncing again."_s)));
        }
        co_return std::unexpected(failure(GitError::pullFailed(
            u"Sync found merge conflicts, so Kestrune aborted the merge. Your branch is "
            u"unchanged. Resolve the conflicts manually outside the app, then Sync again."_s)));
    }
    if (text.contains(notARepositoryMarker()))
        co_return std::unexpected(failure(GitError::notAGitRepository()));
    if (containsAny(text, {u"no tracking information", u"no such ref"})) {
        co_return std::unexpected(failure(GitError::pullFailed(
            u"This branch does not have a remote tracking branch configured."_s)));
    }
    if (containsAny(text, {u"uncommitted changes", u"would be overwritten"})) {
        co_return std::unexpected(failure(GitError::pullFailed(
            u"You have local changes that would be overwritten. Commit or discard them "
            u"first."_s)));
    }
    if (text.contains(u"unable to write index")) {
        co_return std::unexpected(failure(GitError::pullFailed(
            u"Git could not write the index. Make sure no other Git operation is running and the "
            u"worktree is writable, then try Sync again."_s)));
    }
    const GitServiceError mapped = co_await remoteCommandFailure(*pulled, RemoteStep::pull, remote,
                                                                 *urls, worktree, cancellation);
    co_return std::unexpected(mapped);
}

QCoro::Task<GitResult<void>> GitService::pushChanges(QString worktree,
                                                     std::stop_token cancellation)
{
    QStringList arguments = GitCommands::pushToUpstream();
    QString remote;
    const GitRunResult upstream
        = co_await run(GitCommands::verifyUpstream(), worktree, cancellation);
    if (upstream && upstream->exitCode == 0) {
        remote = co_await defaultRemoteName(worktree, cancellation);
    } else {
        const GitRunResult head
            = co_await run(GitCommands::currentBranch(), worktree, cancellation);
        const QString branch = head && head->exitCode == 0 ? head->stdout.trimmed() : QString();
        if (branch.isEmpty()) {
            co_return std::unexpected(failure(GitError::pushFailed(
                u"Cannot publish from a detached HEAD. Please check out a branch first."_s)));
        }
        if (!isPushableBranch(branch))
            co_return std::unexpected(failure(GitError::invalidBranchName(branch)));
        const GitRunResult remotes
            = co_await run(GitCommands::listRemotes(), worktree, cancellation);
        if (!remotes)
            co_return std::unexpected(GitServiceError {remotes.error()});
        if (remotes->exitCode != 0) {
            co_return std::unexpected(failure(GitError::pushFailed(remotes->diagnosticMessage(
                exitedWithCode(u"git remote"_s, remotes->exitCode)))));
        }
        if (lines(remotes->stdout).isEmpty())
            co_return std::unexpected(failure(GitError::noRemoteConfigured()));
        remote = co_await defaultRemoteName(worktree, cancellation);
        arguments = QStringList {u"push"_s, u"-u"_s, endOfOptions, remote, branch};
    }

    const GitRemoteCommandRunner runner = remoteRunner();
    const auto urls = co_await runner.resolveRemoteURLs(remote, true, worktree, cancellation);
    if (!urls)
        co_return std::unexpected(GitServiceError {urls.error()});
    const GitRunResult pushed = co_await runner.run(arguments, worktree, *urls,
                                                    GitEnvironmentOverrides::none(), cancellation);
    if (!pushed)
        co_return std::unexpected(GitServiceError {pushed.error()});
    if (pushed->exitCode == 0)
        co_return {};

    const QString text = loweredOutput(*pushed, true);
    if (text.contains(u"non-fast-forward")) {
        co_return std::unexpected(failure(GitError::pushFailed(
            u"The push was rejected because the remote contains commits you don't have "
            u"locally.\n\nPlease rebase or merge manually outside the app, then push again."_s)));
    }
    if (text.contains(u"src refspec") && text.contains(u"does not match"))
        co_return std::unexpected(failure(GitError::nothingToPush()));
    const GitServiceError mapped = co_await remoteCommandFailure(*pushed, RemoteStep::push, remote,
                                                                 *urls, worktree, cancellation);
    co_return std::unexpected(mapped);
}

QCoro::Task<GitAheadBehind> GitService::aheadBehind(QString worktree, std::stop_token cancellation)
{
    const GitRunResult upstream
        = co_await run(GitCommands::verifyUpstream(), worktree, cancellation);
    if (!upstream || upstream->exitCode != 0)
        co_return GitAheadBehind::noUpstream();
    const GitRunResult counts
        = co_await run(GitCommands::upstreamAheadBehindCounts(), worktree, cancellation);
    if (!counts || counts->exitCode != 0)
        co_return GitAheadBehind::zero();
    const QStringList pieces = counts->stdout.trimmed().split(u'\t', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        co_return GitAheadBehind::zero();
    bool behindRead = false;
    bool aheadRead = false;
    const qint64 behind = pieces.at(0).toLongLong(&behindRead);
    const qint64 ahead = pieces.at(1).toLongLong(&aheadRead);
    if (!behindRead || !aheadRead || behind < 0 || ahead < 0)
        co_return GitAheadBehind::zero();
    co_return GitAheadBehind {ahead, behind, true};
}

QCoro::Task<QList<GitLocalCommit>> GitService::localCommits(QString worktree,
                                                            std::stop_token cancellation)
{
    const GitRunResult upstream
        = co_await run(GitCommands::verifyUpstream(), worktree, cancellation);
    const bool hasUpstream = upstream && upstream->exitCode == 0;
    QSet<QString> unpushed;
    if (hasUpstream) {
        const GitRunResult hashes
            = co_await run(GitCommands::unpushedCommitHashes(), worktree, cancellation);
        if (hashes && hashes->exitCode == 0) {
            for (const QString &hash : hashes->stdout.trimmed().split(u'\n', Qt::SkipEmptyParts))
                unpushed.insert(hash.trimmed());
        }
    }

    const GitRunResult log = co_await run(GitCommands::localCommitLog(), worktree, cancellation);
    if (!log || log->exitCode != 0)
        co_return QList<GitLocalCommit> {};
    QList<GitLocalCommit> commits = parseGitLogOutput(log->stdout, [&](const QString &hash) {
        return !hasUpstream || !unpushed.contains(hash);
    });

    const auto identity = co_await configuredCommitIdentity(worktree, cancellation);
    if (!identity)
        co_return commits;
    const std::optional<QString> email = identity->value(GitCommitIdentityField::authorEmail);
    if (!email)
        co_return commits;
    const QString ownEmail = email->toLower();
    for (GitLocalCommit &commit : commits)
        commit.isByLocalUser = commit.authorEmail.toLower() == ownEmail;
    co_return commits;
}

QCoro::Task<QList<GitLocalCommit>> GitService::remoteCommits(QString worktree,
                                                             std::stop_token cancellation)
{
    const GitRunResult upstream
        = co_await run(GitCommands::verifyUpstream(), worktree, cancellation);
    if (!upstream || upstream->exitCode != 0)
        co_return QList<GitLocalCommit> {};
    const GitRunResult log = co_await run(GitCommands::remoteCommitLog(), worktree, cancellation);
    if (!log || log->exitCode != 0)
        co_return QList<GitLocalCommit> {};
    co_return parseGitLogOutput(log->stdout, [](const QString &) { return true; });
}

QList<GitLocalCommit>
GitService::parseGitLogOutput(const QString &output,
                              const std::function<bool(const QString &)> &isPushed)
{
    QList<GitLocalCommit> commits;
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return commits;
    for (const QString &piece : trimmed.split(QChar(0))) {
        const QString record = piece.trimmed();
        if (record.isEmpty())
            continue;
        const QStringList fields = record.split(QChar(0x1E));
        if (fields.size() < 4 || fields.first().isEmpty())
            continue;
        GitLocalCommit commit;
        commit.hash = fields.at(0);
        commit.title = fields.at(1);
        commit.body = fields.at(2).trimmed();
        commit.date = ISO8601Coding::dateWithoutFraction(fields.at(3))
                          .value_or(QDateTime::currentDateTimeUtc());
        commit.authorName = fields.value(4);
        commit.authorEmail = fields.value(5);
        commit.isPushed = isPushed(commit.hash);
        commits.append(commit);
    }
    return commits;
}

} // namespace kestrune
