#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

// Where agent worktrees live, how their folders are named, and the loop branches and snapshot
// refs. Pure functions over texts and paths (the data-root lookup reads the environment); no
// folder is created and no component is checked here.
namespace kestrune::AgentWorktreeLayout {

inline constexpr bool usesExternalStorage = true;

QString loopRunRefsRoot(); // "refs/kestrune/loops/"

// "<data root>/worktrees".
QString defaultExternalRoot(const QString &home);
// 12 hex digits of SHA-256 over the canonical origin (lower case, trailing "/" and one ".git"
// removed), or over `mainGitPath` when there is no origin.
QString repositoryHash(const std::optional<QString> &originURL, const QString &mainGitPath);
QString externalWorktreePath(const QString &folderName, const QString &repositoryHash, const QString &root);
QString fallbackWorktreePath(const QString &folderName, const QString &repositoryPath);
QString worktreePath(const QString &folderName, const QString &repositoryHash, const QString &repositoryPath,
                     const QString &externalRoot);
// The branch with everything but letters, marks, numbers, "-" and "_" as "-", runs of "-"
// collapsed and trimmed, then "-" and 8 hex digits of SHA-256 over the seed.
QString folderName(const QString &branch, const QString &uniqueSeed);
QString teamWorkerRoot(const QString &teamSlug, const QString &repositoryHash, const QString &root);
QString crowdWorkerRoot(const QString &crowdSlug, const QString &repositoryHash, const QString &root);
QString loopWorktreePath(const QUuid &loopID, const QString &repositoryHash, const QString &root);
QString loopRunRef(const QUuid &loopID, const QUuid &runID);
QString loopRunRefPrefix(const QUuid &loopID);
// The loop and run of a snapshot ref, or none for any other text.
std::optional<std::pair<QUuid, QUuid>> loopRunRefOwner(const QString &ref);
QString loopBranchName(const QUuid &loopID);
// Whether a path lies in a team, crowd or loop container ("worktrees" or "kestrune-worktrees",
// any component, then the container).
bool isManagedWorkerWorktree(const QString &path);
bool isTeamWorkerWorktree(const QString &path);

} // namespace kestrune::AgentWorktreeLayout
