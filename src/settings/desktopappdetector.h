#pragma once

#include "settings/appinstallationdetecting.h"

#include <QStringList>

namespace kestrune {

// Answers for a macOS bundle identifier whether the Linux build of that application is here: a
// desktop entry in the XDG application folders or an executable on PATH. Applications that exist
// only on macOS answer not installed. Holds no state; asks afresh on every call.
class DesktopAppDetector final : public AppInstallationDetecting
{
public:
    struct Counterpart
    {
        QStringList desktopFileIds;
        QStringList executables;
    };

    bool isInstalled(const QString &bundleIdentifier) const override;

    // The desktop entries and executables of an application's Linux build; empty when it has none.
    static Counterpart counterpart(const QString &bundleIdentifier);
};

} // namespace kestrune
