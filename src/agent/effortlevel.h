#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// A reasoning-effort level a model accepts; identified by `id`. The levels of a model are an
// ordered list, and that order is the only ordering.
struct EffortLevel
{
    QString id;
    QString displayName;
    QString subtitle;
    std::optional<QString> cliValue; // the level in the agent tool's own terms

    // The level to preselect: the explicitly named one unless that is "auto", "none" or
    // "standard"; else the medium concrete level; else the concrete level just below the middle.
    static std::optional<EffortLevel> preferredDefault(const QList<EffortLevel> &levels,
                                                       const std::optional<QString> &explicitID);

    bool operator==(const EffortLevel &) const = default;
};

inline size_t qHash(const EffortLevel &level, size_t seed = 0)
{
    return qHashMulti(seed, level.id, level.displayName, level.subtitle,
                      level.cliValue.value_or(QString()), level.cliValue.has_value());
}

} // namespace kestrune
