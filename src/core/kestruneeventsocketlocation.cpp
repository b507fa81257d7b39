#include "core/kestruneeventsocketlocation.h"

#include "core/kestrunedataroot.h"
#include "core/kestruneenvironmentkey.h"

#include <QDir>

namespace kestrune::KestruneEventSocketLocation {

QString runtimeDirectory()
{
    return QDir::homePath() + u'/' + QStringView(KestruneDataRoot::defaultDirectoryName) + u'/'
           + QStringView(runtimeDirectoryName);
}

QString canonicalSocketURL()
{
    return runtimeDirectory() + u'/' + QStringView(socketFilename);
}

QString resolvedSocketURL(const QProcessEnvironment &environment)
{
    const QString value = environment.value(KestruneEnvironmentKey::eventSocket());
    if (!value.isEmpty())
        return value;
    return canonicalSocketURL();
}

} // namespace kestrune::KestruneEventSocketLocation
