#include "agent/sessionstate/agentmessagedetail.h"

#include "core/jsonwriter.h"

namespace kestrune {

AgentMessageDetail AgentMessageDetail::reasoningDetail(QString text)
{
    AgentMessageDetail detail;
    detail.kind = Kind::reasoning;
    detail.reasoning = std::move(text);
    return detail;
}

AgentMessageDetail AgentMessageDetail::tool(const AgentJSONValue::Object &input,
                                            std::optional<QString> output, bool isError)
{
    AgentMessageDetail detail;
    detail.kind = Kind::tool;
    if (!input.isEmpty())
        detail.toolInput = input;
    detail.toolOutput = std::move(output);
    detail.toolIsError = isError;
    return detail;
}

JsonResult<AgentMessageDetail> AgentMessageDetail::fromJson(const QJsonValue &value,
                                                            const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentMessageDetail d;
    d.kind = r.enumeration<Kind>(QStringLiteral("kind"));
    d.reasoning = r.optionalString(QStringLiteral("reasoning"));
    if (const auto input = r.optionalJsonObject(QStringLiteral("toolInput")))
        d.toolInput = AgentJSONValue::fromJsonObject(*input);
    d.toolOutput = r.optionalString(QStringLiteral("toolOutput"));
    d.toolIsError = r.optionalBoolean(QStringLiteral("toolIsError"));
    return r.finish(std::move(d));
}

QJsonObject AgentMessageDetail::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), toRawValue(kind)}};
    json::insertOptional(object, QStringLiteral("reasoning"), reasoning);
    if (toolInput)
        object.insert(QStringLiteral("toolInput"), AgentJSONValue::toJsonObject(*toolInput));
    json::insertOptional(object, QStringLiteral("toolOutput"), toolOutput);
    json::insertOptional(object, QStringLiteral("toolIsError"), toolIsError);
    return object;
}

} // namespace kestrune
