#pragma once

#include "agent/modeloption.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>

// Which of a backend's models a catalog role default means: the exact `model` when the tool
// offers it, else the newest model whose id the glob `match` covers ("*" is the only wildcard,
// case-insensitive, whole id). Pure functions, safe on any thread.
namespace kestrune::AgentDefaultResolver {

// Models it rejects are not considered at all; an empty filter allows every model.
using ModelFilter = std::function<bool(const QString &modelID)>;

// The model the role default names, if any.
std::optional<QString> resolvePreferred(const QList<ModelOption> &installed,
                                        const std::optional<QString> &model,
                                        const std::optional<QString> &match,
                                        const ModelFilter &isAllowed = {});
// The model the role default names, else the first recommended model, else the first model.
std::optional<QString> resolve(const QList<ModelOption> &installed,
                               const std::optional<QString> &model,
                               const std::optional<QString> &match,
                               const ModelFilter &isAllowed = {});

std::optional<QRegularExpression> regularExpression(const QString &glob);
// The option with the greatest version among those the glob matches; the earlier on a tie.
std::optional<ModelOption> newest(const QList<ModelOption> &options, const QString &glob);
// The runs of numeric characters in the id as integers; runs that are not ASCII decimal
// numbers within 64 bits are left out. Compared lexicographically (a prefix is the lesser).
QList<qint64> version(const QString &id);

} // namespace kestrune::AgentDefaultResolver
