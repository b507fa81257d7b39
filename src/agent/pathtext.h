#pragma once

#include <QString>
#include <QStringView>

// Path texts read the way file locations read them, without touching the file system.
namespace kestrune::PathText {

// "/a/b/c.txt" gives "c.txt"; trailing slashes are ignored ("/a/b/" gives "b"); "/" gives "/".
QString lastPathComponent(QStringView path);
// The text after the last "." of the last component; none for "name", ".hidden" or "name.".
QString pathExtension(QStringView path);

} // namespace kestrune::PathText
