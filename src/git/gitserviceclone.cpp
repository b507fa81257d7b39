// Cloning into a folder the service owns, and asking a remote for its branch or tag names.
#include "git/gitservice.h"

#include "core/filesystemerror.h"
#include "git/gitcommands.h"
#include "git/remote/gitcredentialmask.h"
#include "git/remote/gitremotecommandrunner.h"
#include "git/remote/gitremotetransport.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

using GitCommands::endOfOptions;

namespace {

    GitServiceError failure(GitError error)
    {
        return GitServiceError {std::move(error)};
    }

    // Anything at the path, a dangling link included.
    bool entryExists(const QString &path)
    {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    }

    // A neutral working directory for git runs that need no repository.
    QString neutralDirectory()
    {
        return QDir::tempPath();
    }

} // namespace

QCoro::Task<GitResult<void>> GitService::cloneRepository(QString remoteURL, QString destination,
                                                         std::stop_token cancellation)
{
    const QString path = QFileInfo(destination).absoluteFilePath();
    const QStringList arguments = GitCommands::clone() << endOfOptions << remoteURL << path;
    co_return co_await clone(remoteURL, path, arguments, cancellation);
}

QCoro::Task<GitResult<void>> GitService::cloneShallow(QString remoteURL,
                                                      std::optional<QString> reference,
                                                      QString destination,
                                                      std::stop_token cancellation)
{
    const QString path = QFileInfo(destination).absoluteFilePath();
    QStringList arguments = GitCommands::shallowClone();
    if (reference && !reference->isEmpty())
        arguments << u"--branch"_s << *reference;
    arguments << endOfOptions << remoteURL << path;
    co_return co_await clone(remoteURL, path, arguments, cancellation);
}

QCoro::Task<GitResult<void>> GitService::clone(QString remoteURL, QString destination,
                                               QStringList arguments,
                                               std::stop_token cancellation)
{
    if (entryExists(destination))
        co_return std::unexpected(failure(GitError::cloneDestinationExists(destination)));
    if (::mkdir(QFile::encodeName(destination).constData(), 0777) != 0) {
        const int error = errno;
        if (entryExists(destination))
            co_return std::unexpected(failure(GitError::cloneDestinationExists(destination)));
        const FileSystemError fileSystemError = FileSystemError::fromErrno(destination, error);
        co_return std::unexpected(
            failure(GitError::cloneFailed(-1, fileSystemError.description())));
    }

    const GitRemoteCommandRunner runner = remoteRunner();
    GitResult<void> outcome;
    const std::optional<QString> effectiveURL
        = co_await runner.resolveRemoteURL(remoteURL, neutralDirectory(), cancellation);
    if (!effectiveURL)
        outcome = std::unexpected(failure(GitError::cloneCancelled()));
    else
        outcome = co_await runClone(arguments, *effectiveURL, cancellation);
    if (outcome)
        co_return outcome;

    // The folder is ours: a clone that did not complete leaves nothing behind.
    if (!QDir(destination).removeRecursively() || entryExists(destination))
        co_return std::unexpected(failure(GitError::cloneCleanupFailed(destination)));
    if (outcome.error().isCancellation())
        co_return std::unexpected(failure(GitError::cloneCancelled()));
    co_return outcome;
}

QCoro::Task<GitResult<void>> GitService::runClone(QStringList arguments, QString effectiveURL,
                                                  std::stop_token cancellation)
{
    const GitRemoteCommandRunner runner = remoteRunner();
    const QStringList urls {effectiveURL};
    const GitRunResult result = co_await runner.run(arguments, neutralDirectory(), urls,
                                                    GitEnvironmentOverrides::none(), cancellation);
    if (!result && result.error().isCancellation())
        co_return std::unexpected(failure(GitError::cloneCancelled()));
    if (!result)
        co_return std::unexpected(GitServiceError {result.error()});
    if (result->exitCode == 0)
        co_return {};

    const qint32 status = result->exitCode;
    const QString message = GitCredentialMask::masked(result->diagnosticMessage(
        u"Clone failed (exit code "_s + QString::number(status) + u")."_s));
    const auto transport = GitRemoteTransport::parse(effectiveURL);
    if (!transport)
        co_return std::unexpected(failure(GitError::cloneFailed(status, message)));
    GitRemoteFailure classified
        = GitRemoteFailure::classify(GitRemoteFailure::Operation::clone(), *transport, message);
    if (classified.kind == GitRemoteFailure::Kind::otherGitFailure)
        co_return std::unexpected(failure(GitError::cloneFailed(status, message)));
    co_return std::unexpected(GitServiceError {std::move(classified)});
}

QCoro::Task<std::optional<QStringList>> GitService::listRemoteRefs(QString remoteURL,
                                                                   GitRemoteRefKind kind,
                                                                   std::stop_token cancellation)
{
    const GitRemoteCommandRunner runner = remoteRunner();
    const std::optional<QString> effectiveURL
        = co_await runner.resolveRemoteURL(remoteURL, neutralDirectory(), cancellation);
    if (!effectiveURL)
        co_return std::nullopt;
    const bool heads = kind == GitRemoteRefKind::heads;
    const QStringList probe {u"ls-remote"_s, heads ? u"--heads"_s : u"--tags"_s, endOfOptions,
                             remoteURL};
    const QStringList urls {*effectiveURL};
    const GitRunResult result = co_await runner.run(probe, neutralDirectory(), urls,
                                                    GitEnvironmentOverrides::none(), cancellation);
    if (!result || result->exitCode != 0)
        co_return std::nullopt;

    const QString prefix = heads ? u"refs/heads/"_s : u"refs/tags/"_s;
    QStringList names;
    for (const QString &rawLine : result->stdout.split(u'\n')) {
        QStringView line = rawLine;
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'
                                   || line.front() == u'\r'))
            line = line.sliced(1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'
                                   || line.back() == u'\r'))
            line.chop(1);
        const QList<QStringView> pieces = line.split(u'\t');
        if (line.isEmpty() || pieces.size() < 2)
            continue;
        const QStringView reference = pieces.at(1);
        if (reference.startsWith(prefix) && !reference.endsWith(u"^{}"))
            names.append(reference.sliced(prefix.size()).toString());
    }
    co_return names;
}

} // namespace kestrune
