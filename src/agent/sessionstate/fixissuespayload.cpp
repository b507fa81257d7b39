#include "agent/sessionstate/fixissuespayload.h"

#include "core/jsonwriter.h"

#include <algorithm>

namespace kestrune {

JsonResult<FixIssuesPayload::Issue> FixIssuesPayload::Issue::fromJson(const QJsonValue &value,
                                                                      const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Issue issue;
    issue.severity = r.string(QStringLiteral("severity"));
    issue.message = r.string(QStringLiteral("message"));
    issue.fileLabel = r.optionalString(QStringLiteral("fileLabel"));
    issue.location = r.optionalString(QStringLiteral("location"));
    return r.finish(std::move(issue));
}

QJsonObject FixIssuesPayload::Issue::toJson() const
{
    QJsonObject object{{QStringLiteral("severity"), severity},
                       {QStringLiteral("message"), message}};
    json::insertOptional(object, QStringLiteral("fileLabel"), fileLabel);
    json::insertOptional(object, QStringLiteral("location"), location);
    return object;
}

FixIssuesPayload FixIssuesPayload::single(Issue issue, std::optional<QString> title,
                                          std::optional<QString> kind,
                                          std::optional<QString> testID)
{
    return FixIssuesPayload{Presentation::single, std::move(title), std::move(kind),
                            std::move(testID), {std::move(issue)}};
}

qsizetype FixIssuesPayload::errorCount() const
{
    return std::ranges::count_if(issues, [](const Issue &i) { return i.severity == u"error"; });
}

qsizetype FixIssuesPayload::warningCount() const
{
    return std::ranges::count_if(issues, [](const Issue &i) { return i.severity == u"warning"; });
}

JsonResult<FixIssuesPayload> FixIssuesPayload::fromJson(const QJsonValue &value,
                                                        const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    FixIssuesPayload p;
    p.presentation = r.enumeration<Presentation>(QStringLiteral("presentation"));
    p.title = r.optionalString(QStringLiteral("title"));
    p.kind = r.optionalString(QStringLiteral("kind"));
    p.testID = r.optionalString(QStringLiteral("testID"));
    p.issues = r.list<Issue>(QStringLiteral("issues"));
    return r.finish(std::move(p));
}

QJsonObject FixIssuesPayload::toJson() const
{
    QJsonObject object{{QStringLiteral("presentation"), toRawValue(presentation)},
                       {QStringLiteral("issues"), json::toJsonValue(issues)}};
    json::insertOptional(object, QStringLiteral("title"), title);
    json::insertOptional(object, QStringLiteral("kind"), kind);
    json::insertOptional(object, QStringLiteral("testID"), testID);
    return object;
}

} // namespace kestrune
