#include "mcp/mcptoolpromptcatalog.h"

#include "mcp/promptplaceholders.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestrune {

using namespace Qt::StringLiterals;

QStringList MCPToolPromptCatalog::arguments(Key key)
{
    switch (key) {
    case Key::askUserErrorTooFewOptions:
        return {u"minimum"_s, u"question"_s, u"count"_s};
    case Key::askUserErrorDuplicateQuestion:
        return {u"question"_s};
    case Key::askUserErrorDuplicateOption:
        return {u"question"_s};
    case Key::updateTasksErrorUnreadableTitles:
        return {u"count"_s, u"title_keys"_s};
    case Key::notifyErrorInvalidArguments:
        return {u"minimum_length"_s, u"maximum_title_length"_s, u"maximum_text_length"_s};
    case Key::crowdBoardErrorFieldRequired:
        return {u"name"_s, u"field"_s};
    case Key::crowdErrorUnknownAgent:
        return {u"id"_s};
    case Key::crowdErrorUnknownTask:
        return {u"id"_s};
    case Key::crowdErrorAlreadyClaimed:
        return {u"owner"_s};
    case Key::crowdErrorNotTaskOwner:
        return {u"owner"_s};
    case Key::crowdErrorUserResponseNotOwned:
        return {u"responder"_s};
    case Key::crowdErrorStaleSubmissionReview:
        return {u"actual"_s, u"expected"_s};
    case Key::crowdErrorStaleUserResponse:
        return {u"actual"_s};
    case Key::crowdErrorInvalidPhaseTransition:
        return {u"from"_s, u"next"_s, u"to"_s};
    case Key::crowdErrorPhaseRequirementsNotMet:
        return {u"phase"_s};
    case Key::crowdErrorOperationUnavailable:
        return {u"phase"_s};
    case Key::crowdErrorUnsupportedStateVersion:
        return {u"version"_s};
    case Key::loopErrorNameRequired:
        return {u"tool"_s};
    case Key::loopErrorNameInvalid:
        return {u"tool"_s, u"max"_s};
    case Key::loopErrorPromptTooLong:
        return {u"tool"_s, u"max"_s};
    case Key::loopErrorScheduleFieldNotApplicable:
        return {u"tool"_s, u"field"_s, u"frequency"_s};
    case Key::loopErrorPromptRequired:
        return {u"tool"_s};
    case Key::loopErrorScheduleRequired:
        return {u"tool"_s};
    case Key::loopErrorScheduleInvalid:
        return {u"tool"_s};
    case Key::loopErrorInvalidEnum:
        return {u"tool"_s, u"argument"_s, u"value"_s, u"allowed"_s};
    case Key::loopErrorInvalidTime:
        return {u"tool"_s, u"value"_s};
    case Key::loopErrorInvalidDate:
        return {u"tool"_s, u"value"_s};
    case Key::loopErrorCustomIntervalRequired:
        return {u"tool"_s};
    case Key::loopErrorLoopIDRequired:
        return {u"tool"_s};
    case Key::loopErrorInvalidLoopID:
        return {u"tool"_s, u"value"_s};
    case Key::loopErrorActionRequired:
        return {u"tool"_s};
    case Key::loopErrorNoChanges:
        return {u"tool"_s};
    case Key::loopErrorInvalidType:
        return {u"tool"_s, u"argument"_s, u"expected"_s};
    default:
        return {};
    }
}

std::expected<MCPToolPromptCatalog, MCPToolPromptCatalogError>
MCPToolPromptCatalog::fromValues(QHash<QString, QString> values)
{
    QStringList missing;
    for (const Key key : allCases<Key>()) {
        const QString name = toRawValue(key);
        if (values.value(name).trimmed().isEmpty())
            missing.append(name);
    }
    if (!missing.isEmpty())
        return std::unexpected(MCPToolPromptCatalogError::missingKeys(missing));

    QStringList missingPlaceholders;
    for (const Key key : allCases<Key>()) {
        const QString name = toRawValue(key);
        const QString text = values.value(name);
        for (const QString &placeholder : arguments(key)) {
            if (!text.contains(u'{' + placeholder + u'}'))
                missingPlaceholders.append(name + u':' + placeholder);
        }
    }
    if (!missingPlaceholders.isEmpty())
        return std::unexpected(
            MCPToolPromptCatalogError::missingPlaceholders(std::move(missingPlaceholders)));
    return MCPToolPromptCatalog(std::move(values));
}

std::expected<MCPToolPromptCatalog, MCPToolPromptCatalogError>
MCPToolPromptCatalog::fromJsonData(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(MCPToolPromptCatalogError::invalidJSON());
    QHash<QString, QString> values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::unexpected(MCPToolPromptCatalogError::invalidJSON());
        values.insert(it.key(), it.value().toString());
    }
    return fromValues(std::move(values));
}

std::expected<MCPToolPromptCatalog, MCPToolPromptCatalogError>
MCPToolPromptCatalog::fromJsonString(const QString &json)
{
    return fromJsonData(json.toUtf8());
}

QString MCPToolPromptCatalog::operator[](Key key) const
{
    return m_values.value(toRawValue(key));
}

QString MCPToolPromptCatalog::text(Key key, const QHash<QString, QString> &placeholders) const
{
    return PromptPlaceholders::fill((*this)[key], placeholders);
}

} // namespace kestrune
