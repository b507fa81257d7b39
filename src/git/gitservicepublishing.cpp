// The remote list and web address, new repositories and remotes, publishing a branch, and the
// switch of a refused SSH remote URL to HTTPS.
#include "git/gitservice.h"

#include "git/gitcommands.h"
#include "git/remote/gitremotecommandrunner.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

using GitCommands::endOfOptions;

namespace {

    GitServiceError failure(GitError error)
    {
        return GitServiceError {std::move(error)};
    }

    // The web address of a remote URL: SSH forms become HTTPS, a trailing ".git" and any user
    // name and password are dropped.
    std::optional<QUrl> webURL(QString text)
    {
        if (text.startsWith(u"ssh://")) {
            text.replace(u"ssh://git@"_s, u"https://"_s);
            text.replace(u"ssh://"_s, u"https://"_s);
        } else if (text.startsWith(u"git@")) {
            text.replace(u':', u'/');
            text.replace(u"git@"_s, u"https://"_s);
        }
        if (text.endsWith(u".git"))
            text.chop(4);
        QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty())
            return std::nullopt;
        url.setUserInfo(QString());
        return url;
    }

} // namespace

QCoro::Task<QStringList> GitService::listRemotes(QString worktree, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::listRemotes(), worktree, cancellation);
    if (!result || result->exitCode != 0)
        co_return QStringList {};
    QStringList remotes;
    for (const QString &line : result->stdout.split(u'\n')) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            remotes.append(name);
    }
    co_return remotes;
}

QCoro::Task<std::optional<QUrl>> GitService::remoteWebURL(QString worktree,
                                                          std::stop_token cancellation)
{
    const QString remote = co_await upstreamRemoteName(worktree, cancellation);
    const QStringList getURL {u"remote"_s, u"get-url"_s, endOfOptions, remote};
    const GitRunResult result = co_await run(getURL, worktree, cancellation);
    if (!result || result->exitCode != 0 || result->stdout.trimmed().isEmpty())
        co_return std::nullopt;
    co_return webURL(result->stdout.trimmed());
}

QCoro::Task<GitResult<void>> GitService::initRepository(QString directory,
                                                        std::stop_token cancellation)
{
    if (!QFileInfo::exists(directory)) {
        co_return std::unexpected(
            failure(GitError::initFailed(u"Folder does not exist: "_s + directory)));
    }
    const GitRunResult result
        = co_await run(GitCommands::initRepository(), directory, cancellation);
    if (!result)
        co_return std::unexpected(GitServiceError {result.error()});
    if (result->exitCode != 0) {
        co_return std::unexpected(failure(GitError::initFailed(
            result->diagnosticMessage(exitedWithCode(u"git init"_s, result->exitCode)))));
    }
    co_return {};
}

QCoro::Task<GitResult<void>> GitService::addRemote(QString name, QString url, QString repository,
                                                   std::stop_token cancellation)
{
    const QStringList add {u"remote"_s, u"add"_s, endOfOptions, name, url};
    const GitRunResult result = co_await run(add, repository, cancellation);
    if (!result)
        co_return std::unexpected(GitServiceError {result.error()});
    if (result->exitCode != 0) {
        const QString error = result->stderr.trimmed();
        co_return std::unexpected(failure(GitError::remoteAddFailed(
            error.isEmpty() ? exitedWithCode(u"git remote add"_s, result->exitCode) : error)));
    }
    co_return {};
}

QCoro::Task<GitResult<void>> GitService::pushSettingUpstream(QString remote, QString branch,
                                                             QString worktree,
                                                             std::stop_token cancellation)
{
    if (!isPushableBranch(branch))
        co_return std::unexpected(failure(GitError::invalidBranchName(branch)));
    const GitRemoteCommandRunner runner = remoteRunner();
    const auto urls = co_await runner.resolveRemoteURLs(remote, true, worktree, cancellation);
    if (!urls)
        co_return std::unexpected(GitServiceError {urls.error()});
    const QStringList push {u"push"_s, u"-u"_s, endOfOptions, remote, branch};
    const GitRunResult pushed = co_await runner.run(push, worktree, *urls,
                                                    GitEnvironmentOverrides::none(), cancellation);
    if (!pushed)
        co_return std::unexpected(GitServiceError {pushed.error()});
    if (pushed->exitCode == 0)
        co_return {};
    const GitServiceError mapped = co_await remoteCommandFailure(
        *pushed, RemoteStep::publish, remote, *urls, worktree, cancellation);
    co_return std::unexpected(mapped);
}

QCoro::Task<GitResult<QStringList>> GitService::remoteConfigValues(QString key, QString repository,
                                                                   std::stop_token cancellation)
{
    const QStringList arguments = GitCommands::configGetAll() << key;
    const GitRunResult result = co_await run(arguments, repository, cancellation);
    if (!result)
        co_return std::unexpected(GitServiceError {result.error()});
    if (result->exitCode != 0)
        co_return std::unexpected(GitServiceError {GitRemoteURLReplacementError::staleTarget()});
    co_return lines(result->stdout);
}

QCoro::Task<GitResult<void>> GitService::replaceRemoteURL(GitRemoteRecoveryTarget target,
                                                          QString repository,
                                                          std::stop_token cancellation)
{
    using ReplacementError = GitRemoteURLReplacementError;
    if (QDir::cleanPath(repository) != target.worktreeIdentity)
        co_return std::unexpected(GitServiceError {ReplacementError::staleRepository()});
    const std::optional<QString> mainRoot = co_await mainWorktreeRoot(repository, cancellation);
    if (cancellation.stop_requested())
        co_return std::unexpected(GitServiceError {GitCommandError::cancelled()});
    if (!mainRoot || *mainRoot != target.repositoryIdentity)
        co_return std::unexpected(GitServiceError {ReplacementError::staleRepository()});

    const bool isFetch = target.slot.kind == GitRemoteURLSlot::Kind::fetch;
    const QString key
        = u"remote."_s + target.remoteName + (isFetch ? u".url"_s : u".pushurl"_s);
    const GitResult<QStringList> before
        = co_await remoteConfigValues(key, repository, cancellation);
    if (!before)
        co_return std::unexpected(before.error());
    const qsizetype matches = before->count(target.originalURL);
    if (matches == 0)
        co_return std::unexpected(GitServiceError {ReplacementError::staleTarget()});
    if (before->size() > 1 || matches > 1)
        co_return std::unexpected(GitServiceError {ReplacementError::ambiguousSlot()});
    const qsizetype index = isFetch ? 0 : target.slot.index;
    if (index < 0 || index >= before->size() || before->at(index) != target.originalURL)
        co_return std::unexpected(GitServiceError {ReplacementError::staleTarget()});

    const QStringList setURL = GitCommands::setRemoteURL(target, !isFetch);
    const GitRunResult result = co_await run(setURL, repository, cancellation);
    if (!result)
        co_return std::unexpected(GitServiceError {result.error()});
    if (result->exitCode != 0) {
        const QString fallback = exitedWithCode(u"git remote set-url"_s, result->exitCode);
        co_return std::unexpected(GitServiceError {
            ReplacementError::commandFailed(result->diagnosticMessage(fallback))});
    }

    const GitResult<QStringList> after
        = co_await remoteConfigValues(key, repository, cancellation);
    if (!after)
        co_return std::unexpected(after.error());
    QStringList expected = *before;
    expected[index] = target.replacementURL;
    if (*after != expected)
        co_return std::unexpected(GitServiceError {ReplacementError::verificationFailed()});
    co_return {};
}

} // namespace kestrune
