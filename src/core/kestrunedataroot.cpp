#include "core/kestrunedataroot.h"

#include "core/kestruneenvironmentkey.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrune::KestruneDataRoot {

static QString child(const QString &parent, QStringView name)
{
    if (parent.endsWith(u'/'))
        return parent + name;
    return parent + u'/' + name;
}

std::optional<QString> overrideValue(const QProcessEnvironment &environment, const QString &name)
{
    if (!environment.contains(name))
        return std::nullopt;
    const QString trimmed = environment.value(name).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

static bool isRealHome(const QString &path)
{
    return QDir::cleanPath(path) == QDir::cleanPath(QDir::homePath());
}

QString directory()
{
    return directory(QDir::homePath(), QProcessEnvironment::systemEnvironment());
}

QString directory(const QString &home)
{
    if (isRealHome(home))
        return directory(home, QProcessEnvironment::systemEnvironment());
    return directory(home, QProcessEnvironment());
}

QString directory(const QString &home, const QProcessEnvironment &environment)
{
    if (auto dataDirectory = overrideValue(environment, KestruneEnvironmentKey::dataDirectory()))
        return *dataDirectory;
    if (auto configDirectory = overrideValue(environment, KestruneEnvironmentKey::configDirectory()))
        return *configDirectory;
    return child(home, defaultDirectoryName);
}

QString applicationSupportDirectory()
{
    return applicationSupportDirectory(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
        QProcessEnvironment::systemEnvironment());
}

QString applicationSupportDirectory(const QString &systemApplicationSupport,
                                    const QProcessEnvironment &environment)
{
    if (auto dataDirectory = overrideValue(environment, KestruneEnvironmentKey::dataDirectory()))
        return child(*dataDirectory, overriddenSupportDirectoryName);
    return child(systemApplicationSupport, applicationSupportDirectoryName);
}

std::optional<QString> isolatedRoot(const std::optional<QString> &bundleIdentifier,
                                    const QString &home)
{
    if (!bundleIdentifier || !bundleIdentifier->endsWith(QStringView(debugBundleSuffix)))
        return std::nullopt;
    return child(home, debugDirectoryName);
}

QString qualified(const QString &name)
{
    return qualified(name, QProcessEnvironment::systemEnvironment());
}

QString qualified(const QString &name, const QProcessEnvironment &environment)
{
    if (overrideValue(environment, KestruneEnvironmentKey::dataDirectory()))
        return name + QStringView(isolatedNameSuffix);
    return name;
}

} // namespace kestrune::KestruneDataRoot
