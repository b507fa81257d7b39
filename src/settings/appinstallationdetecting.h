#pragma once

#include <QString>

namespace kestrune {

// Tells whether the application with a macOS bundle identifier is installed here.
class AppInstallationDetecting
{
public:
    virtual ~AppInstallationDetecting() = default;
    virtual bool isInstalled(const QString &bundleIdentifier) const = 0;
};

} // namespace kestrune
