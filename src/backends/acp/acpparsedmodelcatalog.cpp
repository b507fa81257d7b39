#include "backends/acp/acpparsedmodelcatalog.h"

#include <QSet>

#include <algorithm>

namespace kestrune {

QString ACPParsedModelCatalog::backendModelID(const QString &modelID,
                                              const std::optional<QString> &effortID) const
{
    const auto stored = [&](const std::optional<QString> &effort) {
        return backendModelIDsBySelection.constFind(SelectionKey{modelID, effort});
    };
    const auto none = backendModelIDsBySelection.constEnd();
    if (effortID) {
        if (const auto found = stored(effortID); found != none)
            return *found;
    }
    const auto support = effortSupportByModelID.constFind(modelID);
    if (support != effortSupportByModelID.constEnd() && support->defaultLevelID) {
        if (const auto found = stored(support->defaultLevelID); found != none)
            return *found;
    }
    if (const auto found = stored(std::nullopt); found != none)
        return *found;
    return modelID;
}

QStringList ACPParsedModelCatalog::availableBackendModelIDs() const
{
    QSet<QString> ids;
    for (const ModelOption &model : models)
        ids.insert(model.id);
    for (const QString &id : backendModelIDsBySelection)
        ids.insert(id);
    QStringList sorted(ids.begin(), ids.end());
    // Code-point order: UTF-16 order differs from it only beyond the Basic Multilingual Plane.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.toUcs4() < b.toUcs4();
    });
    return sorted;
}

} // namespace kestrune
