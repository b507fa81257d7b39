#include "core/toolsearchdirectories.h"

#include <QDir>
#include <QDirIterator>

#include <pwd.h>
#include <unistd.h>

namespace kestrune::ToolSearchDirectories {

std::optional<QString> loginShellPath()
{
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_shell) {
        const QString shell = QString::fromLocal8Bit(entry->pw_shell);
        if (shell.startsWith(u'/'))
            return shell;
    }
    if (!qEnvironmentVariableIsSet("SHELL"))
        return QStringLiteral("/bin/bash");
    const QString shell = qEnvironmentVariable("SHELL");
    if (shell.startsWith(u'/'))
        return shell;
    return std::nullopt;
}

QString homeDirectory(const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("HOME")))
        return environment.value(QStringLiteral("HOME"));
    return QDir::homePath();
}

static QString under(const QString &home, const QString &relative)
{
    if (home.isEmpty() || home.endsWith(u'/'))
        return home + relative;
    return home + u'/' + relative;
}

QStringList defaultDirectories(const QString &home)
{
    static const QStringList folders{
        QStringLiteral(".local/bin"),
        QStringLiteral(".claude/local"),
        QStringLiteral(".codex/bin"),
        QStringLiteral(".opencode/bin"),
        QStringLiteral(".grok/bin"),
        QStringLiteral(".npm-global/bin"),
        QStringLiteral(".npm/bin"),
        QStringLiteral(".n/bin"),
        QStringLiteral(".nodenv/shims"),
        QStringLiteral(".yarn/bin"),
        QStringLiteral(".bun/bin"),
        QStringLiteral(".cargo/bin"),
        QStringLiteral(".volta/bin"),
        QStringLiteral(".asdf/shims"),
        QStringLiteral(".local/share/mise/shims"),
        QStringLiteral("Library/pnpm"),
        QStringLiteral("bin"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/opt/homebrew/bin"),
        // Linux homes of the same tools.
        QStringLiteral(".local/share/pnpm"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin"),
        QStringLiteral(".linuxbrew/bin"),
    };
    QStringList directories;
    directories.reserve(folders.size());
    for (const QString &folder : folders)
        directories.append(folder.startsWith(u'/') ? folder : under(home, folder));
    return directories;
}

QStringList pathDirectories(const QProcessEnvironment &environment)
{
    if (!environment.contains(QStringLiteral("PATH")))
        return {};
    return environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
}

static void appendActiveFNMMultishellPath(QStringList &directories,
                                          const QProcessEnvironment &environment)
{
    if (!environment.contains(QStringLiteral("FNM_MULTISHELL_PATH")))
        return;
    QString path = environment.value(QStringLiteral("FNM_MULTISHELL_PATH")).trimmed();
    if (path.isEmpty())
        return;
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    directories.append(path.endsWith(QStringLiteral("/bin")) ? path : path + QStringLiteral("/bin"));
}

static void appendScan(QStringList &directories, const QString &home, const QString &folder,
                       const QString &suffix)
{
    const QString scanned = under(home, folder);
    QDirIterator it(scanned, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int appended = 0;
    while (appended < maximumScannedEntries && it.hasNext()) {
        it.next();
        directories.append(scanned + u'/' + it.fileName() + u'/' + suffix);
        ++appended;
    }
}

static QStringList directories(const QProcessEnvironment &environment, bool forSearch)
{
    const QString home = homeDirectory(environment);
    QStringList result = defaultDirectories(home);
    result += pathDirectories(environment);
    appendActiveFNMMultishellPath(result, environment);
    if (forSearch)
        appendScan(result, home, QStringLiteral(".local/state/fnm_multishells"), QStringLiteral("bin"));
    appendScan(result, home, QStringLiteral(".local/share/fnm/node-versions"),
               QStringLiteral("installation/bin"));
    appendScan(result, home, QStringLiteral(".nvm/versions/node"), QStringLiteral("bin"));
    return result;
}

QStringList searchDirectories(const QProcessEnvironment &environment)
{
    return directories(environment, true);
}

QStringList runtimeDirectories(const QProcessEnvironment &environment)
{
    return directories(environment, false);
}

} // namespace kestrune::ToolSearchDirectories
