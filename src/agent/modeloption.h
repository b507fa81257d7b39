#pragma once

#include <QHashFunctions>
#include <QString>

namespace kestrune {

// A model a backend offers in the pickers; identified by `id`.
struct ModelOption
{
    QString id;
    QString displayName;
    QString subtitle;
    bool isRecommended = false;

    bool operator==(const ModelOption &) const = default;
};

inline size_t qHash(const ModelOption &option, size_t seed = 0)
{
    return qHashMulti(seed, option.id, option.displayName, option.subtitle, option.isRecommended);
}

} // namespace kestrune
