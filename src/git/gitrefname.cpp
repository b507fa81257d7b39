#include "git/gitrefname.h"

#include <QStringList>

namespace kestrune::GitRefName {

bool isSafe(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'-') || name == u"@")
        return false;
    if (name.startsWith(u'/') || name.endsWith(u'/') || name.endsWith(u'.'))
        return false;
    if (name.contains(u"..") || name.contains(u"@{") || name.contains(u"//"))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u" ~^:?*[\\").contains(c))
            return false;
    }
    for (const QString &component : name.split(u'/')) {
        if (component.startsWith(u'.') || component.endsWith(u".lock"))
            return false;
    }
    return true;
}

} // namespace kestrune::GitRefName
