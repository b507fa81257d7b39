#include "agent/agentsessionstate.h"

#include "core/kestrunedataroot.h"
#include "core/kestrunelogger.h"

#include <QDir>

namespace kestrune {

QString AgentSessionState::storageBundleIdentifier()
{
    // The logger's default subsystem is the application's bundle identifier.
    return KestruneLogger::defaultSubsystem();
}

QString AgentSessionState::storageDirectory()
{
    QString bundleFolder = storageBundleIdentifier();
    bundleFolder.replace(u'/', u'_').replace(u':', u'_');
    const QString directory = KestruneDataRoot::directory() + u"/sessions/" + bundleFolder;
    QDir().mkpath(directory);
    return directory;
}

} // namespace kestrune
