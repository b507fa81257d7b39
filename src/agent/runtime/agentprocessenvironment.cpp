#include "agent/runtime/agentprocessenvironment.h"

#include "core/kestruneenvironmentkey.h"
#include "core/toolsearchdirectories.h"

#include <QFileInfo>
#include <QSet>

namespace kestrune::AgentProcessEnvironment {

static QString pathKey() { return QStringLiteral("PATH"); }

static QStringList currentPathPieces(const QProcessEnvironment &environment)
{
    const QString path = environment.contains(pathKey()) ? environment.value(pathKey())
                                                         : QStringLiteral("/usr/bin:/bin");
    return path.split(u':', Qt::SkipEmptyParts);
}

QProcessEnvironment mergedEnvironment(const QString &binaryPath,
                                      const std::optional<QString> &projectID,
                                      const std::optional<QString> &mcpServerURL, qint32 ownerPID,
                                      const QProcessEnvironment &baseEnvironment)
{
    QProcessEnvironment environment = baseEnvironment;
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MCP_TOOL_TIMEOUT"), QStringLiteral("2147483647"));
    environment.insert(KestruneEnvironmentKey::commandOrigin(), QStringLiteral("agent"));
    environment.insert(KestruneEnvironmentKey::commandOwnerPID(), QString::number(ownerPID));
    if (mcpServerURL && !mcpServerURL->isEmpty())
        environment.insert(KestruneEnvironmentKey::mcpURL(), *mcpServerURL);
    else
        environment.remove(KestruneEnvironmentKey::mcpURL());
    if (projectID && !projectID->trimmed().isEmpty())
        environment.insert(KestruneEnvironmentKey::projectID(), *projectID);
    else
        environment.remove(KestruneEnvironmentKey::projectID());

    const QStringList oldPieces = currentPathPieces(environment);
    QStringList candidates{QFileInfo(binaryPath).path()};
    candidates += ToolSearchDirectories::runtimeDirectories(environment);
    candidates += oldPieces;
    QStringList path;
    QSet<QString> taken;
    for (const QString &entry : std::as_const(candidates)) {
        if (entry.isEmpty() || taken.contains(entry))
            continue;
        taken.insert(entry);
        path.append(entry);
    }
    environment.insert(pathKey(), path.join(u':'));
    return environment;
}

QProcessEnvironment placingDeveloperToolDirectory(const QString &directory,
                                                  QProcessEnvironment environment)
{
    QStringList pieces = currentPathPieces(environment);
    pieces.removeAll(directory);
    const qsizetype usrBin = pieces.indexOf(QStringLiteral("/usr/bin"));
    pieces.insert(usrBin < 0 ? pieces.size() : usrBin, directory);
    environment.insert(pathKey(), pieces.join(u':'));
    return environment;
}

} // namespace kestrune::AgentProcessEnvironment
