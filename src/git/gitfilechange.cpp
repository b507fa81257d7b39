#include "git/gitfilechange.h"

namespace kestrune {

namespace {

QString withoutDoubleSlashes(QString path)
{
    while (path.contains(u"//"))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

} // namespace

GitFileChangePaths GitFileChangePaths::fromCombined(const QString &filePath)
{
    const bool braced = filePath.contains(u" => ");
    const QString separator = braced ? QStringLiteral(" => ") : QStringLiteral(" -> ");
    const qsizetype at = filePath.indexOf(separator);
    if (at < 0)
        return {filePath, filePath};
    const QString left = filePath.first(at);
    const QString right = filePath.sliced(at + separator.size());
    if (!braced)
        return {left, right};

    const qsizetype open = left.lastIndexOf(u'{');
    if (open < 0 || left.sliced(open + 1).contains(u'}'))
        return {left, right};
    const qsizetype close = right.indexOf(u'}');
    if (close < 0)
        return {left, right};
    const QString prefix = left.first(open);
    const QString suffix = right.sliced(close + 1);
    return {withoutDoubleSlashes(prefix + left.sliced(open + 1) + suffix),
            withoutDoubleSlashes(prefix + right.first(close) + suffix)};
}

QString GitFileChange::fileName() const
{
    return filePath.sliced(filePath.lastIndexOf(u'/') + 1);
}

GitFileChangePaths GitFileChange::paths() const
{
    if (renamePaths)
        return *renamePaths;
    if (status == Status::renamed || status == Status::copied)
        return GitFileChangePaths::fromCombined(filePath);
    return {filePath, filePath};
}

} // namespace kestrune
