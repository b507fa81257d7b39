#pragma once

#include <QHash>
#include <QString>

namespace kestrune::PromptPlaceholders {

// Replaces each "{name}" whose name `values` holds (the empty name included) by its value,
// which is never scanned again. A placeholder without a value keeps its "{" and scanning goes
// on right after it, so a later "{" inside it can still be replaced; an unclosed "{" stays.
QString fill(const QString &text, const QHash<QString, QString> &values);

} // namespace kestrune::PromptPlaceholders
