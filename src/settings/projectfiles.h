#pragma once

#include <QDir>
#include <QString>

// Where a project keeps its own configuration: the ".kestrune" folder directly below its root.
namespace kestrune::ProjectFiles {

// Far above any real configuration; a larger file is refused rather than read into memory.
inline constexpr qint64 maximumFileSize = 8 * 1024 * 1024;

inline QString folder(const QString &projectRoot)
{
    return QDir(projectRoot).filePath(QStringLiteral(".kestrune"));
}

inline QString file(const QString &projectRoot, const QString &name)
{
    return QDir(folder(projectRoot)).filePath(name);
}

} // namespace kestrune::ProjectFiles
