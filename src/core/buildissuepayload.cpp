#include "core/buildissuepayload.h"

#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<BuildIssuePayload::Hint> BuildIssuePayload::Hint::fromJson(const QJsonValue &value,
                                                                       const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Hint hint;
    hint.title = r.string(QStringLiteral("title"));
    hint.suggestions = r.stringList(QStringLiteral("suggestions"));
    return r.finish(std::move(hint));
}

QJsonObject BuildIssuePayload::Hint::toJson() const
{
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("suggestions"), json::toJsonValue(suggestions)}};
}

JsonResult<BuildIssuePayload> BuildIssuePayload::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    BuildIssuePayload issue;
    issue.severity = r.enumeration<Severity>(QStringLiteral("severity"));
    issue.errorType = r.string(QStringLiteral("errorType"));
    issue.message = r.string(QStringLiteral("message"));
    issue.filePath = r.optionalString(QStringLiteral("filePath"));
    issue.line = r.optionalInteger(QStringLiteral("line"));
    issue.column = r.optionalInteger(QStringLiteral("column"));
    issue.targetName = r.optionalString(QStringLiteral("targetName"));
    issue.language = r.optionalString(QStringLiteral("language"));
    issue.hint = r.optionalObject<Hint>(QStringLiteral("hint"));
    return r.finish(std::move(issue));
}

QJsonObject BuildIssuePayload::toJson() const
{
    QJsonObject object{{QStringLiteral("severity"), toRawValue(severity)},
                       {QStringLiteral("errorType"), errorType},
                       {QStringLiteral("message"), message}};
    json::insertOptional(object, QStringLiteral("filePath"), filePath);
    json::insertOptional(object, QStringLiteral("line"), line);
    json::insertOptional(object, QStringLiteral("column"), column);
    json::insertOptional(object, QStringLiteral("targetName"), targetName);
    json::insertOptional(object, QStringLiteral("language"), language);
    json::insertOptional(object, QStringLiteral("hint"), hint);
    return object;
}

} // namespace kestrune
