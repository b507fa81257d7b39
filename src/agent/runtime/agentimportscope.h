#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// The repository an import run looks for native histories of: its worktree folders, each both
// as given and with symbolic links resolved, normalised without touching the file system
// ("." dropped, ".." taking one component off, trailing "/" gone).
struct AgentImportScope
{
    AgentImportScope(QString repositoryID, QStringList worktreeURLs);

    QString repositoryID;
    QStringList worktreeURLs;
    QStringList rootPaths; // derived

    // The directory lies in one of the worktrees (components compared exactly, case included).
    bool contains(const QString &workingDirectory) const;
    // A cheap test whether a Claude Code project folder name can belong to the scope.
    bool mayContainClaudeProject(const QString &name) const;

    // Claude Code's folder name for a project path: ASCII letters and digits kept, every other
    // Unicode scalar one "-".
    static QString claudeProjectName(const QString &path);
    static QStringList components(const QString &path);
};

} // namespace kestrune
