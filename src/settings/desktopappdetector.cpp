#include "settings/desktopappdetector.h"

#include <QStandardPaths>

namespace kestrune {

DesktopAppDetector::Counterpart DesktopAppDetector::counterpart(const QString &bundleIdentifier)
{
    using L = QLatin1StringView;
    if (bundleIdentifier == L("com.todesktop.230313mzl4w4u92"))
        return {{QStringLiteral("cursor.desktop")}, {QStringLiteral("cursor")}};
    if (bundleIdentifier == L("com.microsoft.VSCode"))
        return {{QStringLiteral("code.desktop")}, {QStringLiteral("code")}};
    if (bundleIdentifier == L("dev.zed.Zed"))
        return {{QStringLiteral("dev.zed.Zed.desktop"), QStringLiteral("zed.desktop")},
                {QStringLiteral("zed"), QStringLiteral("zeditor")}};
    if (bundleIdentifier == L("com.mitchellh.ghostty"))
        return {{QStringLiteral("com.mitchellh.ghostty.desktop")}, {QStringLiteral("ghostty")}};
    if (bundleIdentifier == L("dev.warp.Warp-Stable"))
        return {{QStringLiteral("dev.warp.Warp.desktop")}, {QStringLiteral("warp-terminal")}};
    if (bundleIdentifier == L("com.scootersoftware.BeyondCompare"))
        return {{QStringLiteral("bcompare.desktop")}, {QStringLiteral("bcompare")}};
    if (bundleIdentifier == L("com.sourcegear.DiffMerge"))
        return {{QStringLiteral("diffmerge.desktop")}, {QStringLiteral("diffmerge")}};
    if (bundleIdentifier == L("org.gnome.Meld"))
        return {{QStringLiteral("org.gnome.Meld.desktop")}, {QStringLiteral("meld")}};
    if (bundleIdentifier == L("com.perforce.p4merge"))
        return {{QStringLiteral("p4merge.desktop")}, {QStringLiteral("p4merge")}};
    return {};
}

bool DesktopAppDetector::isInstalled(const QString &bundleIdentifier) const
{
    const Counterpart app = counterpart(bundleIdentifier);
    for (const QString &id : app.desktopFileIds) {
        if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id).isEmpty())
            return true;
    }
    for (const QString &name : app.executables) {
        if (!QStandardPaths::findExecutable(name).isEmpty())
            return true;
    }
    return false;
}

} // namespace kestrune
