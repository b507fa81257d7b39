#include "cli/kestruneclibinaryresolver.h"

#include "core/cliconfig.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

KestruneCLIBinaryResolver::KestruneCLIBinaryResolver(QString managedBinaryURL, QProcessEnvironment environment)
    : m_managedBinaryURL(std::move(managedBinaryURL))
    , m_environment(std::move(environment))
{
}

QString KestruneCLIBinaryResolver::defaultManagedBinaryURL()
{
    return QDir::homePath() + u'/' + CLIConfig::managedBinaryRelativePath();
}

bool KestruneCLIBinaryResolver::isExecutableFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode)
           && ::access(encoded.constData(), X_OK) == 0;
}

std::optional<QString> KestruneCLIBinaryResolver::resolveBinaryURL() const
{
    const QString override = m_environment.value(pathOverrideEnvironmentKey());
    if (!override.isEmpty())
        return isExecutableFile(override) ? std::optional(override) : std::nullopt;
    if (isExecutableFile(m_managedBinaryURL))
        return m_managedBinaryURL;
    return std::nullopt;
}

KestruneCLIPathHealth KestruneCLIBinaryResolver::pathHealth() const
{
    return {m_managedBinaryURL, std::nullopt, resolveBinaryURL().has_value(), false, false};
}

QProcessEnvironment KestruneCLIBinaryResolver::developmentEnvironment(QProcessEnvironment base,
                                                                      const QString &repositoryRoot)
{
    if (!base.value(pathOverrideEnvironmentKey()).isEmpty())
        return base;
    const QString build = QDir(repositoryRoot).filePath(QStringLiteral("cli/.build/debug/kestrune"));
    if (isExecutableFile(build))
        base.insert(pathOverrideEnvironmentKey(), build);
    return base;
}

} // namespace kestrune
