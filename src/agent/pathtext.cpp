#include "agent/pathtext.h"

namespace kestrune::PathText {

QString lastPathComponent(QStringView path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    const QStringView trimmed = path.left(end);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
}

QString pathExtension(QStringView path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

} // namespace kestrune::PathText
