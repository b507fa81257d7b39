#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

struct CodexReasoningLevelInfo
{
    QString effort;
    QString description;
    bool operator==(const CodexReasoningLevelInfo &) const = default;
};

// One model the installed Codex tool reports.
struct CodexModelInfo
{
    QString id;
    QString displayName;
    QString description;
    std::optional<QString> defaultReasoningLevel;
    QList<CodexReasoningLevelInfo> supportedReasoningLevels;
    int priority = 0;      // larger for entries listed earlier
    QString visibility;    // "hidden" or "list"
    bool recommended = false;
    bool operator==(const CodexModelInfo &) const = default;

    // The "model/list" entries in server order; entries without a string "id" are dropped but
    // still count for the priorities (N minus the entry's index).
    static QList<CodexModelInfo> fromEntries(const QList<QJsonObject> &entries);
};

// Reads the model list of the installed tool; blocks its thread, so callers run it off the GUI
// thread. None when the list could not be read or held no model.
class CodexModelProbing
{
public:
    virtual ~CodexModelProbing() = default;
    virtual std::optional<QList<CodexModelInfo>> loadModels() = 0;
};

} // namespace kestrune
