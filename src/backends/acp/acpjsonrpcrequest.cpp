#include "backends/acp/acpjsonrpcrequest.h"

namespace kestrune {

ACPJSONRPCRequest::ACPJSONRPCRequest(AgentJSONValue id, ACPJSONRPCMethod method,
                                     std::optional<AgentJSONValue> params)
    : id(std::move(id))
    , method(toRawValue(method))
    , params(std::move(params))
{
}

JsonResult<ACPJSONRPCRequest> ACPJSONRPCRequest::fromJson(const QJsonValue &value,
                                                          const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ACPJSONRPCRequest request;
    request.jsonrpc = reader.string(QStringLiteral("jsonrpc"));
    // A null id is a value of its own; only a missing one fails.
    if (reader.ok() && !reader.contains(QStringLiteral("id")))
        reader.fail(QStringLiteral("id"), JsonError::Kind::missingKey,
                    QStringLiteral("No value associated with key"));
    else
        request.id = AgentJSONValue::fromJson(reader.value(QStringLiteral("id")))
                         .value_or(AgentJSONValue());
    request.method = reader.string(QStringLiteral("method"));
    const QJsonValue params = reader.value(QStringLiteral("params"));
    if (reader.ok() && !params.isNull() && !params.isUndefined())
        request.params = AgentJSONValue::fromJson(params).value_or(AgentJSONValue());
    return reader.finish(std::move(request));
}

QJsonObject ACPJSONRPCRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("jsonrpc"), jsonrpc},
                       {QStringLiteral("id"), id.toJson()},
                       {QStringLiteral("method"), method}};
    if (params)
        object.insert(QStringLiteral("params"), params->toJson());
    return object;
}

} // namespace kestrune
