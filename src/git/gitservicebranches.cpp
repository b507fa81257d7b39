// Branch inspection: names, recency, origin and the default branch.
#include "git/gitservice.h"

#include "core/iso8601coding.h"
#include "git/gitcommands.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

const QString headsPrefix = QStringLiteral("refs/heads/");
const QString remotesPrefix = QStringLiteral("refs/remotes/");

QStringList sortedNames(const QString &refsOutput)
{
    QSet<QString> names;
    for (const QString &line : refsOutput.split(u'\n', Qt::SkipEmptyParts)) {
        if (const auto name = GitService::normalizedBranchName(line.trimmed()))
            names.insert(*name);
    }
    QStringList sorted(names.cbegin(), names.cend());
    std::ranges::sort(sorted); // plain code-unit order: "Zeta" before "alpha"
    return sorted;
}

// The trimmed output of a successful run with something to say.
std::optional<QString> valueOf(const GitRunResult &result)
{
    if (!result || result->exitCode != 0)
        return std::nullopt;
    const QString value = result->stdout.trimmed();
    return value.isEmpty() ? std::nullopt : std::optional(value);
}

} // namespace

std::optional<QString> GitService::normalizedBranchName(const QString &ref)
{
    QString candidate;
    if (ref.startsWith(headsPrefix)) {
        candidate = ref.sliced(headsPrefix.size());
    } else if (ref.startsWith(remotesPrefix)) {
        const QString rest = ref.sliced(remotesPrefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        if (rest.endsWith(u"/HEAD") || slash < 0)
            return std::nullopt;
        candidate = rest.sliced(slash + 1);
    }
    return candidate.isEmpty() ? std::nullopt : std::optional(candidate);
}

std::optional<GitService::RemoteBranchReference> GitService::remoteBranchReference(const QString &ref)
{
    if (!ref.startsWith(remotesPrefix))
        return std::nullopt;
    const QString rest = ref.sliced(remotesPrefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    if (rest.endsWith(u"/HEAD") || slash <= 0 || slash == rest.size() - 1)
        return std::nullopt;
    return RemoteBranchReference{rest, rest.sliced(slash + 1)};
}

QCoro::Task<GitResult<QStringList>> GitService::listBranches(QString repository,
                                                             std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::localAndRemoteBranchRefs(), repository,
                                             cancellation);
    if (!result)
        co_return std::unexpected(GitServiceError{result.error()});
    if (result->exitCode != 0)
        co_return std::unexpected(GitServiceError{GitError::notAGitRepository()});
    co_return sortedNames(result->stdout);
}

QCoro::Task<QStringList> GitService::remoteBranchNames(QString repository, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::remoteBranchRefs(), repository, cancellation);
    if (!result || result->exitCode != 0)
        co_return QStringList();
    co_return sortedNames(result->stdout);
}

QCoro::Task<QList<GitBranchRef>> GitService::branchesByRecency(QString repository,
                                                               std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::branchesByRecency(), repository, cancellation);
    if (!result || result->exitCode != 0)
        co_return QList<GitBranchRef>();

    struct Entry
    {
        std::optional<QDateTime> date;
        bool isLocal = false;
        QSet<QString> remoteSources;
    };
    QHash<QString, Entry> entries;
    QStringList order;
    const auto blanks = [](QString text) {
        while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
            text.remove(0, 1);
        while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
            text.chop(1);
        return text;
    };
    for (const QString &line : result->stdout.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList pieces = line.split(u'\t');
        const QString ref = blanks(pieces.first());
        const std::optional<QDateTime> date = pieces.size() > 1
            ? ISO8601Coding::dateWithoutFraction(blanks(pieces.at(1)))
            : std::nullopt;
        if (ref.startsWith(headsPrefix)) {
            const auto name = normalizedBranchName(ref);
            if (!name)
                continue;
            if (!entries.contains(*name))
                order.append(*name);
            entries.insert(*name, Entry{date, true, entries.value(*name).remoteSources});
            continue;
        }
        const auto remote = remoteBranchReference(ref);
        if (!remote)
            continue;
        const auto existing = entries.constFind(remote->branchName);
        if (existing != entries.cend() && existing->isLocal)
            continue;
        Entry entry = existing != entries.cend() ? *existing : Entry{date, false, {}};
        if (entry.remoteSources.isEmpty())
            entry.date = date;
        entry.remoteSources.insert(remote->shortName);
        if (existing == entries.cend())
            order.append(remote->branchName);
        entries.insert(remote->branchName, entry);
    }

    QList<GitBranchRef> branches;
    for (const QString &name : order) {
        const Entry &entry = entries[name];
        if (entry.isLocal || entry.remoteSources.size() < 2)
            branches.append(GitBranchRef{name, entry.date});
    }
    std::ranges::stable_sort(branches, [](const GitBranchRef &a, const GitBranchRef &b) {
        const qint64 left = a.lastCommitDate ? a.lastCommitDate->toMSecsSinceEpoch() : LLONG_MIN;
        const qint64 right = b.lastCommitDate ? b.lastCommitDate->toMSecsSinceEpoch() : LLONG_MIN;
        return left > right;
    });
    co_return branches;
}

QCoro::Task<std::optional<QString>> GitService::remoteOriginURL(QString worktree,
                                                                std::stop_token cancellation)
{
    const QStringList getURL{u"remote"_s, u"get-url"_s, u"origin"_s};
    co_return valueOf(co_await run(getURL, worktree, cancellation));
}

QCoro::Task<std::optional<QString>> GitService::remoteDefaultBranchName(QString worktree,
                                                                        std::stop_token cancellation)
{
    const std::optional<QString> value = valueOf(
        co_await run(GitCommands::originDefaultBranch(), worktree, cancellation));
    if (!value || !value->startsWith(u"origin/"))
        co_return std::nullopt;
    const QString name = value->sliced(7);
    co_return name.isEmpty() ? std::nullopt : std::optional(name);
}

QCoro::Task<QString> GitService::defaultBranchName(QString worktree, std::stop_token cancellation)
{
    if (const auto remote = co_await remoteDefaultBranchName(worktree, cancellation))
        co_return *remote;
    if (const auto current = valueOf(co_await run(GitCommands::currentBranch(), worktree, cancellation)))
        co_return *current;
    const QStringList candidates{u"main"_s, u"master"_s};
    for (const QString &candidate : candidates) {
        const QStringList showRef{u"show-ref"_s, u"--verify"_s, u"--quiet"_s, headsPrefix + candidate};
        const GitRunResult exists = co_await run(showRef, worktree, cancellation);
        if (exists && exists->exitCode == 0)
            co_return candidate;
    }
    co_return u"main"_s;
}

} // namespace kestrune
