#include "git/agentworktreelayout.h"

#include "core/kestrunedataroot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace kestrune::AgentWorktreeLayout {

namespace {

QString hexDigest(const QString &text, int bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).first(bytes).toHex());
}

QString lowerUuid(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

QString joined(const QString &root, const QStringList &components)
{
    QString path = root;
    while (path.endsWith(u'/') && path.size() > 1)
        path.chop(1);
    for (const QString &component : components)
        path += u'/' + component;
    return path;
}

std::optional<QUuid> standardUuid(const QString &text)
{
    static const QRegularExpression form(
        u"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

bool isWorkerOf(const QString &path, const QString &container)
{
    const QStringList components = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 2 < components.size(); ++i) {
        const QString &c = components.at(i);
        if ((c == u"worktrees" || c == u"kestrune-worktrees") && components.at(i + 2) == container)
            return true;
    }
    return false;
}

} // namespace

QString loopRunRefsRoot()
{
    return u"refs/kestrune/loops/"_s;
}

QString defaultExternalRoot(const QString &home)
{
    return joined(KestruneDataRoot::directory(home), {u"worktrees"_s});
}

QString repositoryHash(const std::optional<QString> &originURL, const QString &mainGitPath)
{
    QString input = mainGitPath;
    if (originURL && !originURL->trimmed().isEmpty()) {
        input = originURL->trimmed().toLower();
        while (input.endsWith(u'/'))
            input.chop(1);
        if (input.endsWith(u".git"))
            input.chop(4);
    }
    return hexDigest(input, 6);
}

QString externalWorktreePath(const QString &folderName, const QString &repositoryHash, const QString &root)
{
    return joined(root, {repositoryHash, folderName});
}

QString fallbackWorktreePath(const QString &folderName, const QString &repositoryPath)
{
    return joined(repositoryPath, {u".git"_s, u"kestrune-worktrees"_s, folderName});
}

QString worktreePath(const QString &folderName, const QString &repositoryHash, const QString &,
                     const QString &externalRoot)
{
    return externalWorktreePath(folderName, repositoryHash, externalRoot);
}

QString folderName(const QString &branch, const QString &uniqueSeed)
{
    QString sanitized;
    for (const char32_t c : branch.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool allowed = c == U'-' || c == U'_' || (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
            || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (allowed)
            sanitized += QString::fromUcs4(&c, 1);
        else
            sanitized += u'-';
    }
    while (sanitized.contains(u"--"))
        sanitized.replace(u"--"_s, u"-"_s);
    while (sanitized.startsWith(u'-'))
        sanitized.remove(0, 1);
    while (sanitized.endsWith(u'-'))
        sanitized.chop(1);
    const QString digits = hexDigest(uniqueSeed, 4);
    return sanitized.isEmpty() ? digits : sanitized + u'-' + digits;
}

QString teamWorkerRoot(const QString &teamSlug, const QString &repositoryHash, const QString &root)
{
    return joined(root, {repositoryHash, u"teams"_s, teamSlug});
}

QString crowdWorkerRoot(const QString &crowdSlug, const QString &repositoryHash, const QString &root)
{
    return joined(root, {repositoryHash, u"crowds"_s, crowdSlug});
}

QString loopWorktreePath(const QUuid &loopID, const QString &repositoryHash, const QString &root)
{
    return joined(root, {repositoryHash, u"loops"_s, lowerUuid(loopID)});
}

QString loopRunRef(const QUuid &loopID, const QUuid &runID)
{
    return loopRunRefPrefix(loopID) + lowerUuid(runID);
}

QString loopRunRefPrefix(const QUuid &loopID)
{
    return loopRunRefsRoot() + lowerUuid(loopID) + u'/';
}

std::optional<std::pair<QUuid, QUuid>> loopRunRefOwner(const QString &ref)
{
    if (!ref.startsWith(loopRunRefsRoot()))
        return std::nullopt;
    const QStringList pieces = ref.sliced(loopRunRefsRoot().size()).split(u'/');
    if (pieces.size() != 2)
        return std::nullopt;
    const auto loop = standardUuid(pieces.at(0));
    const auto run = standardUuid(pieces.at(1));
    if (!loop || !run)
        return std::nullopt;
    return std::pair{*loop, *run};
}

QString loopBranchName(const QUuid &loopID)
{
    return u"kestrune-loop/"_s + lowerUuid(loopID).first(8);
}

bool isManagedWorkerWorktree(const QString &path)
{
    return isWorkerOf(path, u"teams"_s) || isWorkerOf(path, u"crowds"_s) || isWorkerOf(path, u"loops"_s);
}

bool isTeamWorkerWorktree(const QString &path)
{
    return isWorkerOf(path, u"teams"_s);
}

} // namespace kestrune::AgentWorktreeLayout
