#pragma once

#include "cli/kestruneclibinaryresolving.h"

#include <QProcessEnvironment>

namespace kestrune {

// The live resolver: the override variable when it is set (and then only it), otherwise the
// managed location. The search path is never consulted and nothing is cached: every call looks
// at the file system again. The environment is the snapshot given at construction.
class KestruneCLIBinaryResolver final : public KestruneCLIBinaryResolving
{
public:
    static QString pathOverrideEnvironmentKey() { return QStringLiteral("KESTRUNE_CLI_BINARY_PATH"); }

    KestruneCLIBinaryResolver(QString managedBinaryURL, QProcessEnvironment environment);
    // The managed location under the user's home folder (CLIConfig::managedBinaryRelativePath).
    static QString defaultManagedBinaryURL();

    std::optional<QString> resolveBinaryURL() const override;
    KestruneCLIPathHealth pathHealth() const override;

    // `base` with the override pointing at a development build in `repositoryRoot`
    // ("cli/.build/debug/kestrune") when one exists and the override is not set already.
    static QProcessEnvironment developmentEnvironment(QProcessEnvironment base, const QString &repositoryRoot);

    // A regular file that may be executed (symbolic links followed).
    static bool isExecutableFile(const QString &path);

private:
    QString m_managedBinaryURL;
    QProcessEnvironment m_environment;
};

} // namespace kestrune
