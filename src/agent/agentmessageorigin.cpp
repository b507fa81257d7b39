#include "agent/agentmessageorigin.h"

namespace kestrune {

AgentMessageOrigin AgentMessageOrigin::withPayload(Kind kind, QJsonObject payload)
{
    AgentMessageOrigin origin;
    origin.kind = kind;
    if (kind != Kind::internalPlumbing)
        origin.payload = std::move(payload);
    return origin;
}

JsonResult<AgentMessageOrigin> AgentMessageOrigin::fromJson(const QJsonValue &value,
                                                            const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    if (!r.ok())
        return r.finish(AgentMessageOrigin());

    // Members that name no case are ignored; exactly one case must be named.
    std::optional<Kind> found;
    int count = 0;
    for (const Kind kind : allCases<Kind>()) {
        if (r.contains(toRawValue(kind))) {
            found = kind;
            ++count;
        }
    }
    if (count != 1) {
        return std::unexpected(
            JsonError{JsonError::Kind::typeMismatch, path,
                      QStringLiteral("Invalid number of keys found, expected one.")});
    }

    AgentMessageOrigin origin;
    origin.kind = *found;
    const QString member = toRawValue(*found);
    JsonReader nested = JsonReader::fromValue(r.value(member), r.pathOf(member));
    if (!nested.ok() || origin.kind == Kind::internalPlumbing)
        return nested.finish(std::move(origin));

    const QString payloadKey = QStringLiteral("_0");
    std::optional<QJsonObject> payload = nested.optionalJsonObject(payloadKey);
    if (!payload && nested.ok()) {
        nested.fail(payloadKey, JsonError::Kind::missingKey,
                    QStringLiteral("No value associated with key"));
    }
    origin.payload = payload.value_or(QJsonObject());
    return nested.finish(std::move(origin));
}

QJsonObject AgentMessageOrigin::toJson() const
{
    QJsonObject nested;
    if (kind != Kind::internalPlumbing)
        nested.insert(QStringLiteral("_0"), payload);
    return QJsonObject{{toRawValue(kind), nested}};
}

} // namespace kestrune
