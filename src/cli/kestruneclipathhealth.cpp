#include "cli/kestruneclipathhealth.h"

#include <QDir>

namespace kestrune {

bool KestruneCLIPathHealth::isPathMismatch() const
{
    if (usesTestBinary || usesDevelopmentPathBinary || !pathResolvedBinaryURL)
        return false;
    return QDir::cleanPath(*pathResolvedBinaryURL) != QDir::cleanPath(managedBinaryURL);
}

} // namespace kestrune
