#include "core/clihistoryentry.h"

#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

#include <QStringDecoder>

namespace kestrune {

JsonResult<CLIHistoryTestEventDetail> CLIHistoryTestEventDetail::fromJson(const QJsonValue &value,
                                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIHistoryTestEventDetail detail;
    detail.id = r.optionalString(QStringLiteral("id"));
    detail.duration = r.optionalNumber(QStringLiteral("duration"));
    detail.failureMessage = r.optionalString(QStringLiteral("failureMessage"));
    detail.filePath = r.optionalString(QStringLiteral("filePath"));
    detail.lineNumber = r.optionalInteger(QStringLiteral("lineNumber"));
    return r.finish(std::move(detail));
}

QJsonObject CLIHistoryTestEventDetail::toJson() const
{
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("id"), id);
    json::insertOptional(object, QStringLiteral("duration"), duration);
    json::insertOptional(object, QStringLiteral("failureMessage"), failureMessage);
    json::insertOptional(object, QStringLiteral("filePath"), filePath);
    json::insertOptional(object, QStringLiteral("lineNumber"), lineNumber);
    return object;
}

JsonResult<CLIHistoryTestCounts> CLIHistoryTestCounts::fromJson(const QJsonValue &value,
                                                                const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIHistoryTestCounts counts;
    counts.completed = r.optionalInteger(QStringLiteral("completed"));
    counts.total = r.optionalInteger(QStringLiteral("total"));
    counts.passed = r.optionalInteger(QStringLiteral("passed"));
    counts.failed = r.optionalInteger(QStringLiteral("failed"));
    counts.skipped = r.optionalInteger(QStringLiteral("skipped"));
    return r.finish(std::move(counts));
}

QJsonObject CLIHistoryTestCounts::toJson() const
{
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("completed"), completed);
    json::insertOptional(object, QStringLiteral("total"), total);
    json::insertOptional(object, QStringLiteral("passed"), passed);
    json::insertOptional(object, QStringLiteral("failed"), failed);
    json::insertOptional(object, QStringLiteral("skipped"), skipped);
    return object;
}

JsonResult<CLIHistoryAppLogDetail> CLIHistoryAppLogDetail::fromJson(const QJsonValue &value,
                                                                    const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIHistoryAppLogDetail log;
    log.level = r.string(QStringLiteral("level"));
    log.message = r.string(QStringLiteral("message"));
    log.category = r.optionalString(QStringLiteral("category"));
    log.subsystem = r.optionalString(QStringLiteral("subsystem"));
    return r.finish(std::move(log));
}

QJsonObject CLIHistoryAppLogDetail::toJson() const
{
    QJsonObject object{{QStringLiteral("level"), level}, {QStringLiteral("message"), message}};
    json::insertOptional(object, QStringLiteral("category"), category);
    json::insertOptional(object, QStringLiteral("subsystem"), subsystem);
    return object;
}

JsonResult<CLIHistoryCompanionWatchDetail> CLIHistoryCompanionWatchDetail::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIHistoryCompanionWatchDetail companion;
    companion.appPath = r.optionalString(QStringLiteral("appPath"));
    companion.appName = r.optionalString(QStringLiteral("appName"));
    companion.bundleId = r.optionalString(QStringLiteral("bundleId"));
    companion.watchUdid = r.optionalString(QStringLiteral("watchUdid"));
    companion.watchName = r.optionalString(QStringLiteral("watchName"));
    companion.reason = r.optionalString(QStringLiteral("reason"));
    return r.finish(std::move(companion));
}

QJsonObject CLIHistoryCompanionWatchDetail::toJson() const
{
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("appPath"), appPath);
    json::insertOptional(object, QStringLiteral("appName"), appName);
    json::insertOptional(object, QStringLiteral("bundleId"), bundleId);
    json::insertOptional(object, QStringLiteral("watchUdid"), watchUdid);
    json::insertOptional(object, QStringLiteral("watchName"), watchName);
    json::insertOptional(object, QStringLiteral("reason"), reason);
    return object;
}

JsonResult<CLIHistoryEventMetadata> CLIHistoryEventMetadata::fromJson(const QJsonValue &value,
                                                                      const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIHistoryEventMetadata metadata;
    metadata.action = r.optionalString(QStringLiteral("action"));
    metadata.projectId = r.optionalString(QStringLiteral("projectId"));
    metadata.failureMessage = r.optionalString(QStringLiteral("failureMessage"));
    metadata.test = r.optionalObject<CLIHistoryTestEventDetail>(QStringLiteral("test"));
    metadata.counts = r.optionalObject<CLIHistoryTestCounts>(QStringLiteral("counts"));
    metadata.log = r.optionalObject<CLIHistoryAppLogDetail>(QStringLiteral("log"));
    metadata.buildIssues = r.optionalList<BuildIssuePayload>(QStringLiteral("buildIssues"));
    metadata.appRegistryID = r.optionalString(QStringLiteral("appRegistryID"));
    metadata.companion = r.optionalObject<CLIHistoryCompanionWatchDetail>(QStringLiteral("companion"));
    return r.finish(std::move(metadata));
}

QJsonObject CLIHistoryEventMetadata::toJson() const
{
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("action"), action);
    json::insertOptional(object, QStringLiteral("projectId"), projectId);
    json::insertOptional(object, QStringLiteral("failureMessage"), failureMessage);
    json::insertOptional(object, QStringLiteral("test"), test);
    json::insertOptional(object, QStringLiteral("counts"), counts);
    json::insertOptional(object, QStringLiteral("log"), log);
    json::insertOptional(object, QStringLiteral("buildIssues"), buildIssues);
    json::insertOptional(object, QStringLiteral("appRegistryID"), appRegistryID);
    json::insertOptional(object, QStringLiteral("companion"), companion);
    return object;
}

JsonResult<CLIHistoryEntry> CLIHistoryEntry::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIHistoryEntry entry;
    const double seconds = r.number(QStringLiteral("time"));
    if (r.ok()) {
        entry.time = ReferenceDate::fromSeconds(seconds);
        if (!entry.time.isValid())
            r.fail(QStringLiteral("time"), JsonError::Kind::dataCorrupted,
                   QStringLiteral("Date out of range"));
    }
    entry.changeType = r.string(QStringLiteral("changeType"));
    entry.projectPath = r.string(QStringLiteral("projectPath"));
    entry.branch = r.optionalString(QStringLiteral("branch"));
    entry.event = r.optionalString(QStringLiteral("event"));
    entry.origin = r.optionalString(QStringLiteral("origin"));
    entry.metadata = r.optionalObject<CLIHistoryEventMetadata>(QStringLiteral("metadata"));
    return r.finish(std::move(entry));
}

JsonResult<CLIHistoryEntry> CLIHistoryEntry::fromLine(const QByteArray &line)
{
    // Qt's JSON parser would take malformed UTF-8 inside strings; the tool writes UTF-8 only,
    // so anything else is refused before parsing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder(line);
    if (decoder.hasError())
        return std::unexpected(JsonError{JsonError::Kind::notJson, {}, QStringLiteral("not utf8")});
    JsonResult<QJsonObject> object = JsonReader::parseObject(line);
    if (!object)
        return std::unexpected(object.error());
    return fromJson(*object);
}

QJsonObject CLIHistoryEntry::toJson() const
{
    QJsonObject object{{QStringLiteral("time"), ReferenceDate::toSeconds(time)},
                       {QStringLiteral("changeType"), changeType},
                       {QStringLiteral("projectPath"), projectPath}};
    json::insertOptional(object, QStringLiteral("branch"), branch);
    json::insertOptional(object, QStringLiteral("event"), event);
    json::insertOptional(object, QStringLiteral("origin"), origin);
    json::insertOptional(object, QStringLiteral("metadata"), metadata);
    return object;
}

} // namespace kestrune
