#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// The colours a workspace's colour is chosen from, as design-token names that views resolve
// when they paint ("transparent" is the token of no colour).
struct KestruneWorkspacePalette
{
    QStringList colors;

    // accent, statusProgress, statusSuccess, statusWarning, statusError, textSecondary,
    // textTertiary.
    static const KestruneWorkspacePalette &defaultPalette();
    static QString transparent() { return QStringLiteral("transparent"); }

    // The colour at a stable hash of the standardised path (31 times the hash plus each Unicode
    // scalar, wrapping at 64 bits); transparent for an empty palette.
    QString color(const QString &folder) const;

    bool operator==(const KestruneWorkspacePalette &) const = default;
};

} // namespace kestrune
