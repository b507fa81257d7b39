#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {
struct GitRemoteRecoveryTarget;
}

// The git service's fixed command lines, spelled once (without the leading "git"). Vectors
// that take a revision put "--end-of-options" before it, so a name can never be read as an
// option; callers still refuse names that are not safe (GitRefName).
namespace kestrune::GitCommands {

// Ends git's option parsing: every name from outside that reaches git stands behind it.
extern const QString endOfOptions;

QStringList currentBranch();
QStringList verifyHead();
QStringList listWorktrees();
QStringList pruneWorktrees();
QStringList addWorktree(const QString &path, const QString &newBranch, const QString &startPoint);
QStringList listRemotes();
QStringList localAndRemoteBranchRefs();
QStringList remoteBranchRefs();
QStringList branchesByRecency();
QStringList originDefaultBranch();
QStringList status();
QStringList statusIncludingUntracked();
QStringList diffAgainstHead();
QStringList diffAgainstHeadNumstat();
QStringList listTrackedAndUntrackedFiles();
QStringList stageAll();
QStringList identityConfig();
QStringList abortMerge();
QStringList verifyUpstream();
QStringList upstreamAheadBehindCounts();
QStringList localCommitLog();
QStringList unpushedCommitHashes();
QStringList remoteCommitLog();
QStringList pushToUpstream();
QStringList branchRemote(const QString &branch);
QStringList branchPushRemote(const QString &branch);
QStringList pushDefaultRemote();
QStringList initRepository();
QStringList configGetAll(); // the caller appends the key
// Replaces exactly the target's original URL: the last argument is that URL as an anchored
// regular expression with every metacharacter escaped.
QStringList setRemoteURL(const GitRemoteRecoveryTarget &target, bool push);
QStringList clone();        // the caller appends the rest
QStringList shallowClone(); // the caller appends the rest

// `text` with every metacharacter of git's (POSIX extended) regular expressions escaped.
QString escapedPattern(const QString &text);

} // namespace kestrune::GitCommands
