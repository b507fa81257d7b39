#include "cli/kestrunecliinstallationstatus.h"

#include <QList>

namespace kestrune {

// A piece counts only when it is entirely an optionally signed decimal number that fits.
static qint64 semanticPart(const QString &piece)
{
    qsizetype i = (piece.startsWith(u'+') || piece.startsWith(u'-')) ? 1 : 0;
    if (i == piece.size())
        return 0;
    for (qsizetype k = i; k < piece.size(); ++k) {
        if (piece.at(k) < u'0' || piece.at(k) > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    return ok ? value : 0;
}

static QList<qint64> semanticVersionParts(const QString &version)
{
    QList<qint64> parts;
    for (const QString &piece : version.split(u'.', Qt::SkipEmptyParts))
        parts.append(semanticPart(piece));
    return parts;
}

int KestruneCLIInstallationStatus::compareSemanticVersion(const QString &left, const QString &right)
{
    const QList<qint64> a = semanticVersionParts(left);
    const QList<qint64> b = semanticVersionParts(right);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a.at(i) : 0;
        const qint64 y = i < b.size() ? b.at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

KestruneCLIVersionCompatibility KestruneCLIInstallationStatus::compatibility(const QString &requiredVersion) const
{
    using C = KestruneCLIVersionCompatibility;
    if (pathHealth.usesTestBinary)
        return C::testBinary();
    if (pathHealth.usesDevelopmentPathBinary)
        return C::developmentPathBinary();
    if (!pathHealth.managedBinaryExists)
        return C::missing();
    if (!installedVersionInfo)
        return C::unknown(requiredVersion);
    const QString &installed = installedVersionInfo->version;
    const int order = compareSemanticVersion(installed, requiredVersion);
    if (order < 0)
        return C::older(installed, requiredVersion);
    if (order > 0)
        return C::newer(installed, requiredVersion);
    return C::matching(requiredVersion);
}

bool KestruneCLIInstallationStatus::isRequiredVersionInstalled(const QString &requiredVersion) const
{
    if (!pathHealth.managedBinaryExists || pathHealth.usesTestBinary || !installedVersionInfo)
        return false;
    return compareSemanticVersion(installedVersionInfo->version, requiredVersion) >= 0;
}

} // namespace kestrune
