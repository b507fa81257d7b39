// Commits, the commit identity git is given, and the reads of HEAD.
#include "git/gitservice.h"

#include "git/gitcommands.h"

#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

// "Name <email> time zone" with both a name and an e-mail address. Git accepts a name from the
// environment with no address at all and prints "Name <>", which would make a commit without
// an author address.
bool isCompleteIdentity(const QString &ident)
{
    const QString line = ident.trimmed();
    const qsizetype open = line.indexOf(u'<');
    const qsizetype close = line.indexOf(u'>', open + 1);
    return open > 0 && close > open + 1 && !line.first(open).trimmed().isEmpty();
}

} // namespace

QCoro::Task<std::expected<GitConfiguredCommitIdentity, GitCommandError>>
GitService::configuredCommitIdentity(QString worktree, std::stop_token cancellation)
{
    const auto result = co_await runGitCommandIgnoringFailure(GitCommands::identityConfig(), worktree,
                                                              cancellation);
    if (!result)
        co_return std::unexpected(result.error());
    GitConfiguredCommitIdentity identity;
    if (!*result || (*result)->exitCode != 0)
        co_return identity;
    for (const QString &line : (*result)->stdout.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype space = line.indexOf(u' ');
        if (space <= 0)
            continue;
        const QString value = line.sliced(space + 1).trimmed();
        if (!value.isEmpty())
            identity.values.insert(line.first(space).toLower(), value);
    }
    co_return identity;
}

QCoro::Task<GitResult<GitCommitIdentity>> GitService::savedCommitIdentity()
{
    const GitCommitIdentityResult saved = co_await m_identityProvider->commitIdentity();
    if (!saved && saved.error().cancelled)
        co_return std::unexpected(GitServiceError{GitCommandError::cancelled()});
    if (!saved || !*saved)
        co_return std::unexpected(GitServiceError{GitError::commitIdentityMissing()});
    co_return **saved;
}

QCoro::Task<GitResult<GitEnvironmentOverrides>> GitService::commitIdentityOverrides(QString worktree,
                                                                                    std::stop_token cancellation)
{
    const auto configured = co_await configuredCommitIdentity(worktree, cancellation);
    if (!configured)
        co_return std::unexpected(GitServiceError{configured.error()});

    QList<GitCommitIdentityField> missing;
    for (const GitCommitIdentityField field : GitCommitIdentityFields::allCases) {
        if (!configured->value(field))
            missing.append(field);
    }
    if (missing.isEmpty())
        co_return GitEnvironmentOverrides::none();

    QStringList identityVariables;
    for (const GitCommitIdentityField field : missing)
        identityVariables << GitCommitIdentityFields::identityVariable(field);
    identityVariables.removeDuplicates();
    identityVariables.sort();

    // Ask git whether it resolves each identity without guessing from host and user names.
    QList<GitCommitIdentityField> unresolved;
    for (const QString &variable : identityVariables) {
        const QStringList identityProbe{u"-c"_s, u"user.useConfigOnly=true"_s, u"var"_s, variable};
        const GitRunResult probe = co_await run(identityProbe, worktree, cancellation);
        if (!probe && probe.error().isCancellation())
            co_return std::unexpected(GitServiceError{probe.error()});
        if (probe && probe->exitCode == 0 && isCompleteIdentity(probe->stdout))
            continue;
        for (const GitCommitIdentityField field : missing) {
            if (GitCommitIdentityFields::identityVariable(field) == variable)
                unresolved.append(field);
        }
    }
    if (unresolved.isEmpty())
        co_return GitEnvironmentOverrides::none();

    const GitResult<GitCommitIdentity> saved = co_await savedCommitIdentity();
    if (!saved)
        co_return std::unexpected(saved.error());
    GitEnvironmentOverrides overrides;
    for (const GitCommitIdentityField field : unresolved) {
        const QString value = (GitCommitIdentityFields::isNameField(field) ? saved->name : saved->email).trimmed();
        if (value.isEmpty() || std::ranges::any_of(value, GitCommitIdentity::isForbidden))
            co_return std::unexpected(GitServiceError{GitError::commitIdentityMissing()});
        const QString variable = GitCommitIdentityFields::environmentVariable(field);
        overrides = overrides.settingFallback(variable, value, {variable});
    }
    co_return overrides;
}

QCoro::Task<GitResult<bool>> GitService::mergeInProgress(QString worktree, std::stop_token cancellation)
{
    const QStringList verifyMergeHead{u"rev-parse"_s, u"-q"_s, u"--verify"_s, u"MERGE_HEAD"_s};
    const GitRunResult mergeHead = co_await run(verifyMergeHead, worktree, cancellation);
    if (!mergeHead)
        co_return std::unexpected(GitServiceError{mergeHead.error()});
    if (mergeHead->exitCode == 0)
        co_return true;
    const QStringList listUnmerged{u"ls-files"_s, u"--unmerged"_s};
    const GitRunResult unmerged = co_await run(listUnmerged, worktree, cancellation);
    if (!unmerged)
        co_return std::unexpected(GitServiceError{unmerged.error()});
    co_return unmerged->exitCode == 0 && !unmerged->stdout.trimmed().isEmpty();
}

QCoro::Task<GitResult<void>> GitService::stageAndCommit(QString title, QString message, QString worktree,
                                                        std::stop_token cancellation)
{
    const GitResult<GitEnvironmentOverrides> overrides = co_await commitIdentityOverrides(worktree, cancellation);
    if (!overrides)
        co_return std::unexpected(overrides.error());
    // Staging everything would record conflict markers as resolved content.
    const GitResult<bool> merging = co_await mergeInProgress(worktree, cancellation);
    if (!merging)
        co_return std::unexpected(merging.error());
    if (*merging) {
        co_return std::unexpected(GitServiceError{GitError::commitFailed(
            u"A merge is in progress or files are unmerged. Resolve or abort the merge first."_s)});
    }

    const GitRunResult staged = co_await run(GitCommands::stageAll(), worktree, cancellation);
    if (!staged)
        co_return std::unexpected(GitServiceError{staged.error()});
    if (staged->exitCode != 0) {
        co_return std::unexpected(GitServiceError{GitError::stagingFailed(
            staged->diagnosticMessage(u"git add exited with code "_s + QString::number(staged->exitCode)))});
    }

    const QString fullMessage = message.trimmed().isEmpty() ? title : title + u"\n\n"_s + message;
    const QStringList commit{u"commit"_s, u"-m"_s, fullMessage};
    const GitRunResult committed = co_await m_commandExecutor->run(commit, worktree, *overrides, cancellation);
    if (!committed)
        co_return std::unexpected(GitServiceError{committed.error()});
    if (committed->exitCode != 0) {
        co_return std::unexpected(GitServiceError{GitError::commitFailed(committed->diagnosticMessage(
            u"git commit exited with code "_s + QString::number(committed->exitCode)))});
    }
    co_return {};
}

QCoro::Task<QString> GitService::headBranchName(QString worktree, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::currentBranch(), worktree, cancellation);
    if (result && result->exitCode == 0 && !result->stdout.trimmed().isEmpty())
        co_return result->stdout.trimmed();
    co_return co_await defaultBranchName(worktree, cancellation);
}

QCoro::Task<std::optional<QString>> GitService::headCommitSHA(QString worktree, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::verifyHead(), worktree, cancellation);
    if (result && result->exitCode == 0 && !result->stdout.trimmed().isEmpty())
        co_return result->stdout.trimmed();
    co_return std::nullopt;
}

} // namespace kestrune
