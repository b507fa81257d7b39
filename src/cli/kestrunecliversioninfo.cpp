#include "cli/kestrunecliversioninfo.h"

#include <QRegularExpression>

namespace kestrune {

std::optional<KestruneCLIVersionInfo> KestruneCLIVersionInfo::parse(const QString &output)
{
    const QStringList lines = output.trimmed().split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]+\.[0-9]+\.[0-9]+(?:-[0-9A-Za-z.-]+)?)(?:\s+\([0-9]+\))?(?:\s+\[([0-9a-fA-F]+)\])?$)"));
    const QRegularExpressionMatch match = pattern.match(lines.first());
    if (!match.hasMatch())
        return std::nullopt;
    KestruneCLIVersionInfo info{match.captured(1), std::nullopt};
    if (match.hasCaptured(2))
        info.buildHash = match.captured(2).toLower();
    return info;
}

} // namespace kestrune
