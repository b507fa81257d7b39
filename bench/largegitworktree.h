#pragma once

#include "git/commandresult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrune {
class GitService;
}

// The large worktree the git benchmarks share: 500 folders of 100 tracked files committed on
// "main", then 900 of them modified and 100 new ones added.
namespace kestrune::bench {

constexpr int largeWorktreeFolders = 500;
constexpr int largeWorktreeChangedFiles = 1000;

git::CommandResult git(const QString &directory, const QStringList &arguments);
void writeFile(const QString &path, const QByteArray &contents);

// The text of every generated file.
QByteArray largeWorktreeFileBody();

// A new repository at `root` holding the committed files.
void createLargeWorktree(const QString &root);

// Modifies and adds the changed files.
void changeLargeWorktree(const QString &root);

// A git service running the real git, with the PATH left as it is (measured in bench_core),
// no credentials and no configured identity.
std::shared_ptr<GitService> makeGitService();

} // namespace kestrune::bench
