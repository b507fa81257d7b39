#include "git/gitfilecommands.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

const QString gitExecutable = QStringLiteral("/usr/bin/git");

} // namespace

GitFileCommands::GitFileCommands(std::shared_ptr<git::CommandExecuting> executor) : m_executor(std::move(executor)) {}

std::optional<QByteArray> GitFileCommands::showFileAtHEAD(const QString &path, const QString &worktree) const
{
    const git::CommandResult result = m_executor->run(gitExecutable, {u"show"_s, u"HEAD:"_s + path}, worktree);
    if (result.exitCode != 0)
        return std::nullopt;
    return result.stdout;
}

bool GitFileCommands::restorePathFromHEAD(const QString &path, const QString &worktree) const
{
    return m_executor->run(gitExecutable, {u"checkout"_s, u"HEAD"_s, u"--"_s, path}, worktree).exitCode == 0;
}

bool GitFileCommands::unstageCachedPath(const QString &path, const QString &worktree) const
{
    return m_executor->run(gitExecutable, {u"rm"_s, u"--cached"_s, u"--force"_s, u"--"_s, path}, worktree).exitCode == 0;
}

} // namespace kestrune
