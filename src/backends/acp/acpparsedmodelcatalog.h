#pragma once

#include "agent/effortlevel.h"
#include "agent/modeloption.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// Joins the user's separate choice of model and effort to the one backend model id that some
// agents take (Cursor names both in one id). Filled by the Cursor adapters from an agent's
// model listing. An immutable value; any thread.
struct ACPParsedModelCatalog
{
    struct SelectionKey
    {
        QString modelID;
        std::optional<QString> effortID; // absent: the model without an effort
        bool operator==(const SelectionKey &) const = default;
    };

    struct EffortSupport
    {
        QList<EffortLevel> levels; // in display order
        std::optional<QString> defaultLevelID;
        bool operator==(const EffortSupport &) const = default;
    };

    QHash<SelectionKey, QString> backendModelIDsBySelection;
    QList<ModelOption> models;
    QHash<QString, EffortSupport> effortSupportByModelID;

    // The id stored for the selection, else for the model's default level, else for the model
    // without an effort; else the model id itself.
    QString backendModelID(const QString &modelID, const std::optional<QString> &effortID) const;
    // Every model id the catalog knows, each once, in code-point order.
    QStringList availableBackendModelIDs() const;

    bool operator==(const ACPParsedModelCatalog &) const = default;
};

inline size_t qHash(const ACPParsedModelCatalog::SelectionKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.modelID, key.effortID.has_value(),
                      key.effortID.value_or(QString()));
}

} // namespace kestrune
