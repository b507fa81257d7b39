#include "core/cliconfig.h"

#include "core/graphemes.h"
#include "core/kestruneenvironmentkey.h"

namespace kestrune::CLIConfig {

QString sharedDefaultsSuiteName()
{
    const QString name = KestruneEnvironmentKey::dataDirectory();
    if (!qEnvironmentVariableIsSet(name.toLatin1().constData()))
        return resolveSuiteName(std::nullopt);
    return resolveSuiteName(qEnvironmentVariable(name.toLatin1().constData()));
}

QString resolveSuiteName(const std::optional<QString> &dataDirectory)
{
    if (!dataDirectory || dataDirectory->trimmed().isEmpty())
        return QStringLiteral("net.kestrune.macos");
    return QStringLiteral("net.kestrune.macos.debug");
}

} // namespace kestrune::CLIConfig

namespace kestrune::BranchDisplayName {

QString strippingConfiguredPrefix(const QString &name, const QString &prefix)
{
    if (prefix.isEmpty() || !name.startsWith(prefix))
        return name;
    const QString rest = Graphemes::droppingFirst(name, Graphemes::count(prefix));
    return rest.isEmpty() ? name : rest;
}

} // namespace kestrune::BranchDisplayName
