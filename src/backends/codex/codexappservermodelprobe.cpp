#include "backends/codex/codexappservermodelprobe.h"

#include "agent/agentjsonfields.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

namespace kestrune {

QList<CodexModelInfo> CodexModelInfo::fromEntries(const QList<QJsonObject> &entries)
{
    using namespace AgentJSONFields;
    QList<CodexModelInfo> models;
    const qsizetype count = entries.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonObject &entry = entries.at(i);
        const std::optional<QString> id = string(entry, QStringLiteral("id"));
        if (!id)
            continue;
        CodexModelInfo model;
        model.id = *id;
        model.displayName = string(entry, QStringLiteral("displayName")).value_or(*id);
        model.description = string(entry, QStringLiteral("description")).value_or(*id);
        model.defaultReasoningLevel = string(entry, QStringLiteral("defaultReasoningEffort"));
        for (const QJsonValue &level :
             array(entry, QStringLiteral("supportedReasoningEfforts")).value_or(QJsonArray())) {
            const std::optional<QString> effort =
                string(level.toObject(), QStringLiteral("reasoningEffort"));
            if (!effort)
                continue;
            model.supportedReasoningLevels.append(
                {*effort,
                 string(level.toObject(), QStringLiteral("description")).value_or(*effort)});
        }
        model.priority = int(count - i);
        model.visibility = boolean(entry, QStringLiteral("hidden")).value_or(false)
            ? QStringLiteral("hidden")
            : QStringLiteral("list");
        model.recommended = boolean(entry, QStringLiteral("isDefault")).value_or(false);
        models.append(model);
    }
    return models;
}

CodexAppServerModelProbe::CodexAppServerModelProbe(CodexAppServerClient client)
    : m_client(std::move(client))
{
}

std::expected<QList<QJsonObject>, CodexAppServerError>
CodexAppServerModelProbe::listEntries(CodexAppServerTransporting &transport)
{
    QList<QJsonObject> entries;
    QSet<QString> seenCursors;
    std::optional<QString> cursor;
    while (true) {
        QJsonObject params{{QStringLiteral("includeHidden"), true}};
        if (cursor)
            params.insert(QStringLiteral("cursor"), *cursor);
        const CodexRPCResult page = transport.request(QStringLiteral("model/list"), params);
        if (!page)
            return std::unexpected(page.error());
        const QJsonValue data = page->value(QStringLiteral("data"));
        const QJsonArray list = data.toArray();
        const bool objectsOnly = std::all_of(list.begin(), list.end(),
                                             [](const QJsonValue &entry) { return entry.isObject(); });
        if (!data.isArray() || !objectsOnly)
            return std::unexpected(
                CodexAppServerError::invalidStreamData(QStringLiteral("Invalid model/list page")));
        for (const QJsonValue &entry : list)
            entries.append(entry.toObject());
        const QJsonValue next = page->value(QStringLiteral("nextCursor"));
        if (next.isUndefined() || next.isNull()
            || (next.isString() && next.toString().trimmed().isEmpty()))
            return entries;
        if (!next.isString())
            return std::unexpected(
                CodexAppServerError::invalidStreamData(QStringLiteral("Invalid model/list page")));
        if (seenCursors.contains(next.toString()))
            return std::unexpected(CodexAppServerError::invalidStreamData(
                QStringLiteral("Repeated model/list cursor")));
        seenCursors.insert(next.toString());
        cursor = next.toString();
    }
}

std::optional<QList<CodexModelInfo>> CodexAppServerModelProbe::loadModels()
{
    const auto entries = m_client.withSession<QList<QJsonObject>>(QDir::homePath(), listEntries);
    if (!entries)
        return std::nullopt;
    QList<CodexModelInfo> models = CodexModelInfo::fromEntries(*entries);
    if (models.isEmpty())
        return std::nullopt;
    return models;
}

} // namespace kestrune
