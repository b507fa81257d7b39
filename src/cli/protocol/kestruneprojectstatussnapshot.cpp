#include "cli/protocol/kestruneprojectstatussnapshot.h"

#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

#include <cmath>

namespace kestrune {

using Snapshot = KestruneProjectStatusSnapshot;

// The status date rule: a number of seconds since 2001-01-01, a text that reads in full as such
// a number, or ISO-8601 text with or without fractional seconds.
static std::optional<QDateTime> statusDate(JsonReader &reader, const QString &key, bool required)
{
    const QJsonValue value = reader.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required && reader.ok())
            reader.fail(key, JsonError::Kind::missingKey, QStringLiteral("No value associated with key"));
        return std::nullopt;
    }
    std::optional<QDateTime> date;
    if (value.isDouble()) {
        date = ReferenceDate::fromSeconds(value.toDouble());
    } else if (value.isString()) {
        const QString text = value.toString();
        bool numeric = false;
        const double seconds = text.trimmed() == text ? text.toDouble(&numeric) : 0;
        date = numeric && std::isfinite(seconds) ? ReferenceDate::fromSeconds(seconds) : ISO8601Coding::date(text);
        if (!date || !date->isValid()) {
            reader.fail(key, JsonError::Kind::dataCorrupted, QStringLiteral("Invalid date value: ") + text);
            return std::nullopt;
        }
    } else {
        reader.fail(key, JsonError::Kind::typeMismatch, QStringLiteral("Expected to decode Double but found another type"));
        return std::nullopt;
    }
    if (!date->isValid()) {
        reader.fail(key, JsonError::Kind::dataCorrupted, QStringLiteral("Invalid date value"));
        return std::nullopt;
    }
    return date;
}

static void insertDate(QJsonObject &object, const QString &key, const std::optional<QDateTime> &date)
{
    if (date)
        object.insert(key, ReferenceDate::toSeconds(*date));
}

JsonResult<Snapshot::CommandFields> Snapshot::CommandFields::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CommandFields c;
    c.commandId = r.string(QStringLiteral("commandId"));
    c.action = r.string(QStringLiteral("action"));
    c.origin = r.string(QStringLiteral("origin"));
    c.sourceProgram = r.optionalString(QStringLiteral("sourceProgram"));
    c.detail = r.string(QStringLiteral("detail"));
    c.state = r.enumeration<BuildState>(QStringLiteral("state"));
    c.userMessage = r.optionalString(QStringLiteral("userMessage"));
    c.stage = r.optionalString(QStringLiteral("stage"));
    c.message = r.optionalString(QStringLiteral("message"));
    c.errorMessage = r.optionalString(QStringLiteral("errorMessage"));
    c.pid = r.int32(QStringLiteral("pid"));
    c.startedAt = statusDate(r, QStringLiteral("startedAt"), true).value_or(QDateTime());
    c.updatedAt = statusDate(r, QStringLiteral("updatedAt"), true).value_or(QDateTime());
    c.finishedAt = statusDate(r, QStringLiteral("finishedAt"), false);
    return r.finish(c);
}

QJsonObject Snapshot::CommandFields::toJson() const
{
    QJsonObject o{{QStringLiteral("commandId"), commandId},
                  {QStringLiteral("action"), action},
                  {QStringLiteral("origin"), origin},
                  {QStringLiteral("detail"), detail},
                  {QStringLiteral("state"), toRawValue(state)},
                  {QStringLiteral("pid"), pid}};
    json::insertOptional(o, QStringLiteral("sourceProgram"), sourceProgram);
    json::insertOptional(o, QStringLiteral("userMessage"), userMessage);
    json::insertOptional(o, QStringLiteral("stage"), stage);
    json::insertOptional(o, QStringLiteral("message"), message);
    json::insertOptional(o, QStringLiteral("errorMessage"), errorMessage);
    insertDate(o, QStringLiteral("startedAt"), startedAt);
    insertDate(o, QStringLiteral("updatedAt"), updatedAt);
    insertDate(o, QStringLiteral("finishedAt"), finishedAt);
    return o;
}

JsonResult<Snapshot::Activity::Command> Snapshot::Activity::Command::fromJson(const QJsonValue &value,
                                                                             const QString &path)
{
    JsonResult<CommandFields> fields = CommandFields::fromJson(value, path);
    if (!fields)
        return std::unexpected(fields.error());
    return Command{std::move(*fields)};
}

JsonResult<Snapshot::Cycle::Run> Snapshot::Cycle::Run::fromJson(const QJsonValue &value, const QString &path)
{
    JsonResult<CommandFields> fields = CommandFields::fromJson(value, path);
    if (!fields)
        return std::unexpected(fields.error());
    return Run{std::move(*fields)};
}

JsonResult<Snapshot::Activity> Snapshot::Activity::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Activity a;
    a.activeCommand = r.optionalObject<Command>(QStringLiteral("activeCommand"));
    return r.finish(a);
}

QJsonObject Snapshot::Activity::toJson() const
{
    QJsonObject o;
    json::insertOptional(o, QStringLiteral("activeCommand"), activeCommand);
    return o;
}

JsonResult<Snapshot::Cycle::RunningApp> Snapshot::Cycle::RunningApp::fromJson(const QJsonValue &value,
                                                                             const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    RunningApp a;
    a.id = r.string(QStringLiteral("id"));
    a.shortId = r.string(QStringLiteral("shortId"));
    a.bundleId = r.string(QStringLiteral("bundleId"));
    a.scheme = r.string(QStringLiteral("scheme"));
    a.targetName = r.optionalString(QStringLiteral("targetName"));
    a.launchType = r.string(QStringLiteral("launchType"));
    a.appPid = r.optionalInt32(QStringLiteral("appPid"));
    a.status = r.string(QStringLiteral("status"));
    a.launchTime = statusDate(r, QStringLiteral("launchTime"), true).value_or(QDateTime());
    a.origin = r.optionalString(QStringLiteral("origin"));
    return r.finish(a);
}

QJsonObject Snapshot::Cycle::RunningApp::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("shortId"), shortId},
                  {QStringLiteral("bundleId"), bundleId},
                  {QStringLiteral("scheme"), scheme},
                  {QStringLiteral("launchType"), launchType},
                  {QStringLiteral("status"), status}};
    json::insertOptional(o, QStringLiteral("targetName"), targetName);
    json::insertOptional(o, QStringLiteral("appPid"), appPid);
    insertDate(o, QStringLiteral("launchTime"), launchTime);
    json::insertOptional(o, QStringLiteral("origin"), origin);
    return o;
}

JsonResult<Snapshot::Cycle> Snapshot::Cycle::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Cycle c;
    c.activeRun = r.optionalObject<Run>(QStringLiteral("activeRun"));
    c.runningApp = r.optionalObject<RunningApp>(QStringLiteral("runningApp"));
    return r.finish(c);
}

QJsonObject Snapshot::Cycle::toJson() const
{
    QJsonObject o;
    json::insertOptional(o, QStringLiteral("activeRun"), activeRun);
    json::insertOptional(o, QStringLiteral("runningApp"), runningApp);
    return o;
}

JsonResult<Snapshot> Snapshot::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Snapshot s;
    s.projectPath = r.string(QStringLiteral("projectPath"));
    s.branch = r.optionalString(QStringLiteral("branch"));
    s.generatedAt = statusDate(r, QStringLiteral("generatedAt"), true).value_or(QDateTime());
    s.activity = r.object<Activity>(QStringLiteral("activity"));
    s.cycle = r.object<Cycle>(QStringLiteral("cycle"));
    return r.finish(s);
}

QJsonObject Snapshot::toJson() const
{
    QJsonObject o{{QStringLiteral("projectPath"), projectPath},
                  {QStringLiteral("activity"), activity.toJson()},
                  {QStringLiteral("cycle"), cycle.toJson()}};
    json::insertOptional(o, QStringLiteral("branch"), branch);
    insertDate(o, QStringLiteral("generatedAt"), generatedAt);
    return o;
}

} // namespace kestrune
