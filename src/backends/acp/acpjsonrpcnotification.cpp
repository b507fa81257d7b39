#include "backends/acp/acpjsonrpcnotification.h"

namespace kestrune {

ACPJSONRPCNotification::ACPJSONRPCNotification(ACPJSONRPCMethod method,
                                               std::optional<AgentJSONValue> params)
    : method(toRawValue(method))
    , params(std::move(params))
{
}

JsonResult<ACPJSONRPCNotification> ACPJSONRPCNotification::fromJson(const QJsonValue &value,
                                                                    const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ACPJSONRPCNotification notification;
    notification.jsonrpc = reader.string(QStringLiteral("jsonrpc"));
    notification.method = reader.string(QStringLiteral("method"));
    const QJsonValue params = reader.value(QStringLiteral("params"));
    if (reader.ok() && !params.isNull() && !params.isUndefined())
        notification.params = AgentJSONValue::fromJson(params).value_or(AgentJSONValue());
    return reader.finish(std::move(notification));
}

QJsonObject ACPJSONRPCNotification::toJson() const
{
    QJsonObject object{{QStringLiteral("jsonrpc"), jsonrpc}, {QStringLiteral("method"), method}};
    if (params)
        object.insert(QStringLiteral("params"), params->toJson());
    return object;
}

} // namespace kestrune
