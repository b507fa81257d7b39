#include "core/cliactivityrecord.h"

#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

namespace kestrune {

// Record dates are always text; a number in a date field is a type mismatch.
static std::optional<QDateTime> readDate(JsonReader &r, const QString &key, bool required)
{
    const std::optional<QString> text = r.optionalString(key);
    if (!text) {
        if (required && r.ok())
            r.fail(key, JsonError::Kind::missingKey, QStringLiteral("No value associated with key"));
        return std::nullopt;
    }
    if (std::optional<QDateTime> date = ISO8601Coding::date(*text))
        return date;
    r.fail(key, JsonError::Kind::dataCorrupted, QStringLiteral("Invalid ISO-8601 date: ") + *text);
    return std::nullopt;
}

JsonResult<CLIActivityRecord> CLIActivityRecord::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIActivityRecord record;
    record.commandId = r.string(QStringLiteral("commandId"));
    const QString action = r.string(QStringLiteral("action"));
    if (r.ok()) {
        if (std::optional<CLIActionKind> kind = fromRawValue<CLIActionKind>(action))
            record.action = *kind;
        else
            r.fail(QStringLiteral("action"), JsonError::Kind::dataCorrupted,
                   QStringLiteral("Unsupported action: ") + action);
    }
    record.detail = r.string(QStringLiteral("detail"));
    record.projectPath = r.string(QStringLiteral("projectPath"));
    record.branch = r.optionalString(QStringLiteral("branch"));
    record.origin = r.string(QStringLiteral("origin"));
    record.sourceProgram = r.optionalString(QStringLiteral("sourceProgram"));
    record.pid = r.int32(QStringLiteral("pid"));
    record.startedAt = readDate(r, QStringLiteral("startedAt"), true).value_or(QDateTime());
    record.lastUpdatedAt = readDate(r, QStringLiteral("lastUpdatedAt"), true).value_or(QDateTime());
    record.finishedAt = readDate(r, QStringLiteral("finishedAt"), false);
    record.phase = r.enumeration<Phase>(QStringLiteral("phase"));
    record.latestEventType = r.optionalString(QStringLiteral("latestEventType"));
    record.latestOperation = r.optionalString(QStringLiteral("latestOperation"));
    record.latestStage = r.optionalString(QStringLiteral("latestStage"));
    record.latestMessage = r.optionalString(QStringLiteral("latestMessage"));
    record.errorMessage = r.optionalString(QStringLiteral("errorMessage"));
    record.cliVersion = r.string(QStringLiteral("cliVersion"));
    record.cliBuildHash = r.string(QStringLiteral("cliBuildHash"));
    record.executablePath = r.string(QStringLiteral("executablePath"));
    return r.finish(std::move(record));
}

QJsonObject CLIActivityRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("commandId"), commandId},
        {QStringLiteral("action"), toRawValue(action)},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("projectPath"), projectPath},
        {QStringLiteral("origin"), origin},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("startedAt"), ISO8601Coding::string(startedAt)},
        {QStringLiteral("lastUpdatedAt"), ISO8601Coding::string(lastUpdatedAt)},
        {QStringLiteral("phase"), toRawValue(phase)},
        {QStringLiteral("cliVersion"), cliVersion},
        {QStringLiteral("cliBuildHash"), cliBuildHash},
        {QStringLiteral("executablePath"), executablePath},
    };
    json::insertOptional(object, QStringLiteral("branch"), branch);
    json::insertOptional(object, QStringLiteral("sourceProgram"), sourceProgram);
    json::insertOptional(object, QStringLiteral("finishedAt"), finishedAt);
    json::insertOptional(object, QStringLiteral("latestEventType"), latestEventType);
    json::insertOptional(object, QStringLiteral("latestOperation"), latestOperation);
    json::insertOptional(object, QStringLiteral("latestStage"), latestStage);
    json::insertOptional(object, QStringLiteral("latestMessage"), latestMessage);
    json::insertOptional(object, QStringLiteral("errorMessage"), errorMessage);
    return object;
}

JsonResult<CLIActivitySnapshot> CLIActivitySnapshot::fromJson(const QJsonValue &value,
                                                              const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIActivitySnapshot snapshot;
    // Lenient: text that does not parse, or any other JSON type, gives no date.
    const QJsonValue generatedAt = r.value(QStringLiteral("generatedAt"));
    if (generatedAt.isString())
        snapshot.generatedAt = ISO8601Coding::date(generatedAt.toString());
    else if (generatedAt.isDouble())
        snapshot.generatedAt = ReferenceDate::fromSeconds(generatedAt.toDouble());
    if (snapshot.generatedAt && !snapshot.generatedAt->isValid())
        snapshot.generatedAt.reset();
    snapshot.active = r.list<CLIActivityRecord>(QStringLiteral("active"));
    snapshot.recent = r.list<CLIActivityRecord>(QStringLiteral("recent"));
    return r.finish(std::move(snapshot));
}

QJsonObject CLIActivitySnapshot::toJson() const
{
    QJsonObject object{{QStringLiteral("active"), json::toJsonValue(active)},
                       {QStringLiteral("recent"), json::toJsonValue(recent)}};
    json::insertOptional(object, QStringLiteral("generatedAt"), generatedAt);
    return object;
}

} // namespace kestrune
