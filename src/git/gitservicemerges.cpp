// Branch merging and the verification of clean, unpushed and merged states.
#include "git/gitservice.h"

#include "git/gitcommands.h"
#include "git/gitrefname.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

using GitCommands::endOfOptions;

namespace {

// A whole base-10 integer with an optional sign; nothing else parses.
std::optional<qint64> parsedInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok && !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace()
        ? std::optional(value)
        : std::nullopt;
}

} // namespace

QCoro::Task<std::optional<GitService::BaseProbe>>
GitService::probeBaseCandidates(QString base, QString worktree, std::stop_token cancellation)
{
    const QString trimmed = base.trimmed();
    if (trimmed.isEmpty() || !GitRefName::isSafe(trimmed))
        co_return std::nullopt;
    const QStringList candidates = trimmed.contains(u'/') ? QStringList{trimmed}
                                                          : QStringList{trimmed, u"origin/"_s + trimmed};
    for (const QString &candidate : candidates) {
        const QStringList countProbe{u"rev-list"_s, u"--count"_s, endOfOptions, candidate + u"..HEAD"_s};
        const GitRunResult probe = co_await run(countProbe, worktree, cancellation);
        if (probe && probe->exitCode == 0)
            co_return BaseProbe{candidate, probe->stdout.trimmed()};
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> GitService::conflictingPaths(QString worktree, std::stop_token cancellation)
{
    const QStringList unmergedNames{u"diff"_s, u"--name-only"_s, u"--diff-filter=U"_s};
    const GitRunResult result = co_await run(unmergedNames, worktree,
                                             cancellation);
    if (!result || result->exitCode != 0)
        co_return QStringList();
    QStringList paths;
    for (const QString &line : result->stdout.split(u'\n', Qt::SkipEmptyParts)) {
        QString path = line;
        while (!path.isEmpty() && (path.front() == u' ' || path.front() == u'\t'))
            path.remove(0, 1);
        while (!path.isEmpty() && (path.back() == u' ' || path.back() == u'\t'))
            path.chop(1);
        if (!path.isEmpty())
            paths.append(path);
    }
    co_return paths;
}

QCoro::Task<BranchDiffstat> GitService::diffstat(QString range, QString worktree, std::stop_token cancellation)
{
    const QStringList numstat{u"diff"_s, u"--numstat"_s, endOfOptions, range};
    const GitRunResult result = co_await run(numstat, worktree,
                                             cancellation);
    BranchDiffstat stat;
    if (!result || result->exitCode != 0)
        co_return stat;
    for (const QString &line : result->stdout.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 3)
            continue;
        ++stat.filesChanged;
        stat.insertions += parsedInteger(fields.at(0)).value_or(0);
        stat.deletions += parsedInteger(fields.at(1)).value_or(0);
    }
    co_return stat;
}

QCoro::Task<BranchMergeResult> GitService::mergeBranch(QString branch, QString target, QString worktree,
                                                       std::stop_token cancellation)
{
    const GitResult<GitEnvironmentOverrides> overrides = co_await commitIdentityOverrides(worktree, cancellation);
    if (!overrides) {
        const GitError *git = overrides.error().gitError();
        if (git && git->kind == GitError::Kind::commitIdentityMissing)
            co_return BranchMergeResult::identityRequired();
        co_return BranchMergeResult::failed(overrides.error().message());
    }
    if (cancellation.stop_requested())
        co_return BranchMergeResult::failed(GitCommandError::cancelled().description());
    if (!GitRefName::isSafe(branch))
        co_return BranchMergeResult::failed(GitError::invalidBranchName(branch).message());
    if (co_await headBranchName(worktree, cancellation) != target)
        co_return BranchMergeResult::conflicted({});
    const std::optional<QString> before = co_await headCommitSHA(worktree, cancellation);

    const QStringList mergeArguments{u"merge"_s, u"--no-ff"_s, u"--no-edit"_s, endOfOptions, branch};
    const GitRunResult merge = co_await m_commandExecutor->run(mergeArguments, worktree, *overrides, cancellation);
    if (!merge)
        co_return BranchMergeResult::failed(merge.error().description());
    if (merge->exitCode != 0) {
        const QStringList paths = co_await conflictingPaths(worktree, cancellation);
        // The abort runs even when the caller stopped: a half-done merge must not stay behind.
        const GitRunResult abort = co_await run(GitCommands::abortMerge(), worktree, {});
        const GitResult<bool> stillMerging = co_await mergeInProgress(worktree, {});
        if (!stillMerging || *stillMerging) {
            const QString fallback = exitedWithCode(u"git merge --abort"_s, abort ? abort->exitCode : -1);
            co_return BranchMergeResult::abortFailed(
                paths, abort ? abort->diagnosticMessage(fallback) : abort.error().description());
        }
        co_return BranchMergeResult::conflicted(paths);
    }
    if (!before)
        co_return BranchMergeResult::merged(BranchDiffstat::empty());
    co_return BranchMergeResult::merged(co_await diffstat(*before + u"..HEAD"_s, worktree, cancellation));
}

QCoro::Task<bool> GitService::hasUnmergedCommits(QString branch, QString against, QString worktree,
                                                 std::stop_token cancellation)
{
    if (!GitRefName::isSafe(branch) || !GitRefName::isSafe(against))
        co_return true;
    const QStringList count{u"rev-list"_s, u"--count"_s, endOfOptions, against + u".."_s + branch};
    const GitRunResult result = co_await run(count, worktree, cancellation);
    if (!result || result->exitCode != 0)
        co_return true;
    co_return parsedInteger(result->stdout.trimmed()).value_or(0) > 0;
}

QCoro::Task<BranchDiffstat> GitService::branchDiffstat(QString branch, QString against, QString worktree,
                                                       std::stop_token cancellation)
{
    if (!GitRefName::isSafe(branch) || !GitRefName::isSafe(against))
        co_return BranchDiffstat::empty();
    co_return co_await diffstat(against + u"..."_s + branch, worktree, cancellation);
}

QCoro::Task<bool> GitService::fastForwardBranch(QString branch, QString target, QString worktree,
                                                std::stop_token cancellation)
{
    if (!GitRefName::isSafe(target) || co_await headBranchName(worktree, cancellation) != branch)
        co_return false;
    const QStringList fastForward{u"merge"_s, u"--ff-only"_s, endOfOptions, target};
    const GitRunResult result = co_await run(fastForward, worktree,
                                             cancellation);
    co_return result && result->exitCode == 0;
}

QCoro::Task<bool> GitService::hasTreeDifference(QString candidate, QString worktree, std::stop_token cancellation)
{
    const QStringList quietDiff{u"diff"_s, u"--quiet"_s, endOfOptions, candidate, u"HEAD"_s};
    const GitRunResult result = co_await run(quietDiff,
                                             worktree, cancellation);
    co_return !result || result->exitCode != 0;
}

QCoro::Task<bool> GitService::branchHasChanges(QString base, QString worktree, std::stop_token cancellation)
{
    const std::optional<BaseProbe> probe = co_await probeBaseCandidates(base, worktree, cancellation);
    if (!probe || parsedInteger(probe->countOutput).value_or(0) <= 0)
        co_return false;
    co_return co_await hasTreeDifference(probe->candidate, worktree, cancellation);
}

QCoro::Task<GitResult<bool>> GitService::verifyWorkingTreeIsClean(QString worktree, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::statusIncludingUntracked(), worktree, cancellation);
    if (!result)
        co_return std::unexpected(GitServiceError{result.error()});
    if (result->exitCode != 0) {
        co_return std::unexpected(GitServiceError{GitError::statusCheckFailed(result->diagnosticMessage(
            u"git status exited with code "_s + QString::number(result->exitCode)))});
    }
    co_return result->stdout.trimmed().isEmpty();
}

QCoro::Task<GitResult<bool>> GitService::verifyHasUnpushedCommits(QString worktree, std::stop_token cancellation)
{
    const GitRunResult upstream = co_await run(GitCommands::verifyUpstream(), worktree, cancellation);
    if (!upstream || upstream->exitCode != 0)
        co_return true;
    const GitRunResult counts = co_await run(GitCommands::upstreamAheadBehindCounts(), worktree, cancellation);
    if (!counts)
        co_return std::unexpected(GitServiceError{counts.error()});
    if (counts->exitCode != 0) {
        co_return std::unexpected(GitServiceError{GitError::statusCheckFailed(counts->diagnosticMessage(
            u"git rev-list exited with code "_s + QString::number(counts->exitCode)))});
    }
    const QStringList pieces = counts->stdout.trimmed().split(u'\t', Qt::SkipEmptyParts);
    if (pieces.size() == 2) {
        if (const auto ahead = parsedInteger(pieces.at(1)))
            co_return *ahead > 0;
    }
    co_return std::unexpected(GitServiceError{GitError::statusCheckFailed(
        u"Could not parse ahead/behind counts for "_s + QFileInfo(worktree).fileName() + u"."_s)});
}

QCoro::Task<GitResult<bool>> GitService::verifyIsMergedIntoBaseBranch(QString base, QString worktree,
                                                                      std::stop_token cancellation)
{
    const std::optional<BaseProbe> probe = co_await probeBaseCandidates(base, worktree, cancellation);
    if (!probe)
        co_return false;
    const std::optional<qint64> count = parsedInteger(probe->countOutput);
    if (!count) {
        // An answer git did not give must not read as "merged".
        co_return std::unexpected(GitServiceError{GitError::statusCheckFailed(
            u"Could not count the commits of "_s + QFileInfo(worktree).fileName() + u" beyond "_s
            + probe->candidate + u"."_s)});
    }
    if (*count == 0)
        co_return true;
    const QStringList diffArguments{u"diff"_s, endOfOptions, probe->candidate, u"HEAD"_s};
    const GitRunResult diff = co_await run(diffArguments, worktree,
                                           cancellation);
    if (!diff)
        co_return std::unexpected(GitServiceError{diff.error()});
    if (diff->exitCode != 0) {
        co_return std::unexpected(GitServiceError{GitError::statusCheckFailed(diff->diagnosticMessage(
            u"git diff exited with code "_s + QString::number(diff->exitCode)))});
    }
    co_return diff->stdout.trimmed().isEmpty();
}

QCoro::Task<std::optional<QString>> GitService::upstreamCommitSHA(QString worktree, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::verifyUpstream(), worktree, cancellation);
    if (!result || result->exitCode != 0 || result->stdout.trimmed().isEmpty())
        co_return std::nullopt;
    co_return result->stdout.trimmed();
}

} // namespace kestrune
