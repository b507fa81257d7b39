#include "agent/runtime/agentimportscope.h"

#include <QFileInfo>

namespace kestrune {

QStringList AgentImportScope::components(const QString &path)
{
    QStringList kept;
    for (const QString &piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u'.')
            continue;
        if (piece == QStringLiteral("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(piece);
    }
    return kept;
}

static QString normalised(const QString &path)
{
    return u'/' + AgentImportScope::components(path).join(u'/');
}

AgentImportScope::AgentImportScope(QString repositoryID, QStringList worktreeURLs)
    : repositoryID(std::move(repositoryID)), worktreeURLs(std::move(worktreeURLs))
{
    for (const QString &worktree : std::as_const(this->worktreeURLs)) {
        const QString resolved = QFileInfo(worktree).canonicalFilePath();
        for (const QString &spelling : {worktree, resolved.isEmpty() ? worktree : resolved}) {
            const QString root = normalised(spelling);
            if (!rootPaths.contains(root))
                rootPaths.append(root);
        }
    }
}

bool AgentImportScope::contains(const QString &workingDirectory) const
{
    const QStringList directory = components(workingDirectory);
    for (const QString &root : rootPaths) {
        const QStringList prefix = components(root);
        if (prefix.size() <= directory.size() && directory.mid(0, prefix.size()) == prefix)
            return true;
    }
    return false;
}

QString AgentImportScope::claudeProjectName(const QString &path)
{
    QString encoded;
    for (const char32_t scalar : path.toUcs4()) {
        const bool asciiAlphanumeric = (scalar >= U'a' && scalar <= U'z')
                                       || (scalar >= U'A' && scalar <= U'Z')
                                       || (scalar >= U'0' && scalar <= U'9');
        encoded += asciiAlphanumeric ? QChar(char16_t(scalar)) : QChar(u'-');
    }
    return encoded;
}

bool AgentImportScope::mayContainClaudeProject(const QString &name) const
{
    static constexpr qsizetype shortenedLength = 200; // the tool shortens longer names
    const QString encodedName = claudeProjectName(name);
    for (const QString &root : rootPaths) {
        const QString encodedRoot = claudeProjectName(root);
        if (encodedName == encodedRoot || encodedName.startsWith(encodedRoot + u'-'))
            return true;
        if (encodedRoot.size() > shortenedLength
            && encodedName.startsWith(encodedRoot.left(shortenedLength)))
            return true;
    }
    return false;
}

} // namespace kestrune
