#include "agent/effortlevel.h"

namespace kestrune {

static bool isPseudoWord(const QString &lowerCased)
{
    return lowerCased == u"auto" || lowerCased == u"none" || lowerCased == u"standard";
}

static bool isPseudoName(const QString &text)
{
    return isPseudoWord(text.trimmed().toLower());
}

static bool isPseudoLevel(const EffortLevel &level)
{
    return isPseudoName(level.id) || isPseudoName(level.cliValue.value_or(QString()))
        || isPseudoName(level.displayName);
}

static bool isMediumLevel(const EffortLevel &level)
{
    for (const QString &text : {level.id, level.cliValue.value_or(QString()), level.displayName}) {
        if (text.trimmed().toLower() == u"medium")
            return true;
    }
    return false;
}

std::optional<EffortLevel> EffortLevel::preferredDefault(const QList<EffortLevel> &levels,
                                                         const std::optional<QString> &explicitID)
{
    if (explicitID && !isPseudoWord(explicitID->toLower())) {
        for (const EffortLevel &level : levels) {
            if (level.id == *explicitID)
                return level;
        }
    }
    QList<EffortLevel> concrete;
    for (const EffortLevel &level : levels) {
        if (!isPseudoLevel(level))
            concrete.append(level);
    }
    if (concrete.isEmpty())
        return levels.isEmpty() ? std::nullopt : std::optional(levels.first());
    for (const EffortLevel &level : concrete) {
        if (isMediumLevel(level))
            return level;
    }
    return concrete.at((concrete.size() - 2) / 2);
}

} // namespace kestrune
