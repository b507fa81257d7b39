#include "workspace/kestruneworkspacepalette.h"

#include <QUrl>

namespace kestrune {

const KestruneWorkspacePalette &KestruneWorkspacePalette::defaultPalette()
{
    static const KestruneWorkspacePalette palette{
        {QStringLiteral("accent"), QStringLiteral("statusProgress"), QStringLiteral("statusSuccess"),
         QStringLiteral("statusWarning"), QStringLiteral("statusError"),
         QStringLiteral("textSecondary"), QStringLiteral("textTertiary")}};
    return palette;
}

QString KestruneWorkspacePalette::color(const QString &folder) const
{
    if (colors.isEmpty())
        return transparent();
    const QString path = QUrl::fromLocalFile(folder).adjusted(QUrl::NormalizePathSegments).toLocalFile();
    quint64 hash = 0;
    for (const char32_t scalar : path.toUcs4())
        hash = hash * 31 + scalar;
    return colors.at(qsizetype(hash % quint64(colors.size())));
}

} // namespace kestrune
