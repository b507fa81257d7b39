#include "git/agentbranchnamespace.h"

#include <QStringList>

#include <algorithm>

namespace kestrune::AgentBranchNamespace {

QString prefix()
{
    return QStringLiteral("agent/");
}

QString slug(const QString &name)
{
    QString result;
    bool lastWasSeparator = false;
    for (const char32_t c : name.toLower().toUcs4()) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            result += QChar(char16_t(c));
            lastWasSeparator = false;
        } else if (!lastWasSeparator && !result.isEmpty()) {
            result += u'-';
            lastWasSeparator = true;
        }
    }
    while (result.endsWith(u'-'))
        result.chop(1);
    return result;
}

QString branchName(const QString &agentName, const QString &prefix)
{
    const QString slugged = slug(agentName);
    return prefix + (slugged.isEmpty() ? QStringLiteral("agent") : slugged);
}

QString disambiguate(const QString &name, const QSet<QString> &taken)
{
    if (!taken.contains(name))
        return name;
    for (int counter = 2;; ++counter) {
        const QString candidate = name + u'-' + QString::number(counter);
        if (!taken.contains(candidate))
            return candidate;
    }
}

bool isValidCustomBranch(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'/') || trimmed.endsWith(u'/'))
        return false;
    if (trimmed.contains(u"//") || trimmed.contains(u"..") || trimmed.startsWith(u'-') || trimmed.endsWith(u'.'))
        return false;
    for (const QString &component : trimmed.split(u'/', Qt::SkipEmptyParts)) {
        if (component.startsWith(u'.') || component.endsWith(u".lock"))
            return false;
    }
    return std::ranges::all_of(trimmed, [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'.' || u == u'/' || u == u'_';
    });
}

} // namespace kestrune::AgentBranchNamespace
