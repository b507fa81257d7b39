#include "git/gitcommands.h"

#include "git/gitremoterecoverytarget.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune::GitCommands {

const QString endOfOptions = QStringLiteral("--end-of-options");

namespace {

const QString commitLogFormat = QStringLiteral("--format=%H%x1e%s%x1e%b%x1e%aI%x1e%aN%x1e%aE");

} // namespace

QStringList currentBranch() { return {u"symbolic-ref"_s, u"--short"_s, u"HEAD"_s}; }
QStringList verifyHead() { return {u"rev-parse"_s, u"--verify"_s, u"HEAD"_s}; }
QStringList listWorktrees() { return {u"worktree"_s, u"list"_s, u"--porcelain"_s}; }
QStringList pruneWorktrees() { return {u"worktree"_s, u"prune"_s}; }

QStringList addWorktree(const QString &path, const QString &newBranch, const QString &startPoint)
{
    return {u"worktree"_s, u"add"_s, u"-b"_s, newBranch, endOfOptions, path, startPoint};
}

QStringList listRemotes() { return {u"remote"_s}; }

QStringList localAndRemoteBranchRefs()
{
    return {u"for-each-ref"_s, u"--format=%(refname)"_s, u"refs/heads"_s, u"refs/remotes"_s};
}

QStringList remoteBranchRefs()
{
    return {u"for-each-ref"_s, u"--format=%(refname)"_s, u"refs/remotes"_s};
}

QStringList branchesByRecency()
{
    return {u"for-each-ref"_s, u"--sort=-committerdate"_s, u"refs/heads/"_s, u"refs/remotes/"_s,
            u"--format=%(refname)%09%(committerdate:iso8601-strict)"_s};
}

QStringList originDefaultBranch()
{
    return {u"symbolic-ref"_s, u"--short"_s, u"refs/remotes/origin/HEAD"_s};
}

QStringList status() { return {u"status"_s, u"--porcelain=v1"_s}; }

QStringList statusIncludingUntracked()
{
    return {u"status"_s, u"--porcelain=v1"_s, u"--untracked-files=all"_s};
}

QStringList diffAgainstHead() { return {u"diff-index"_s, u"-p"_s, u"-M"_s, u"HEAD"_s}; }
QStringList diffAgainstHeadNumstat() { return {u"diff-index"_s, u"-M"_s, u"HEAD"_s, u"--numstat"_s}; }

QStringList listTrackedAndUntrackedFiles()
{
    return {u"ls-files"_s, u"--cached"_s, u"--others"_s, u"--exclude-standard"_s, u"-z"_s};
}

QStringList stageAll() { return {u"add"_s, u"-A"_s}; }

QStringList identityConfig()
{
    return {u"config"_s, u"--get-regexp"_s, u"^(user|author|committer)\\.(name|email)$"_s};
}

QStringList abortMerge() { return {u"merge"_s, u"--abort"_s}; }
QStringList verifyUpstream() { return {u"rev-parse"_s, u"--verify"_s, u"@{upstream}"_s}; }

QStringList upstreamAheadBehindCounts()
{
    return {u"rev-list"_s, u"--left-right"_s, u"--count"_s, u"@{upstream}...HEAD"_s};
}

QStringList localCommitLog() { return {u"log"_s, u"-30"_s, u"HEAD"_s, u"-z"_s, commitLogFormat}; }
QStringList unpushedCommitHashes() { return {u"rev-list"_s, u"-30"_s, u"@{upstream}..HEAD"_s}; }

QStringList remoteCommitLog()
{
    return {u"log"_s, u"-30"_s, u"HEAD..@{upstream}"_s, u"-z"_s, commitLogFormat};
}

QStringList pushToUpstream() { return {u"push"_s}; }

QStringList branchRemote(const QString &branch)
{
    return {u"config"_s, u"--get"_s, u"branch."_s + branch + u".remote"_s};
}

QStringList branchPushRemote(const QString &branch)
{
    return {u"config"_s, u"--get"_s, u"branch."_s + branch + u".pushRemote"_s};
}

QStringList pushDefaultRemote() { return {u"config"_s, u"--get"_s, u"remote.pushDefault"_s}; }
QStringList initRepository() { return {u"init"_s}; }
QStringList configGetAll() { return {u"config"_s, u"--get-all"_s}; }

QStringList setRemoteURL(const GitRemoteRecoveryTarget &target, bool push)
{
    QStringList arguments{u"remote"_s, u"set-url"_s};
    if (push)
        arguments << u"--push"_s;
    arguments << endOfOptions << target.remoteName << target.replacementURL
              << u"^"_s + escapedPattern(target.originalURL) + u"$"_s;
    return arguments;
}

QStringList clone() { return {u"clone"_s}; }
QStringList shallowClone() { return {u"clone"_s, u"--depth"_s, u"1"_s}; }

QString escapedPattern(const QString &text)
{
    static const QString metacharacters = QStringLiteral("\\^$.|?*+()[]{}");
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (metacharacters.contains(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

} // namespace kestrune::GitCommands
