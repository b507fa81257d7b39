#include "agent/agentmessageorigin.h"

namespace kestrune {

template<typename Payload>
static JsonResult<AgentMessageOrigin> payloadOrigin(JsonReader &nested)
{
    const QString key = QStringLiteral("_0");
    Payload payload = nested.object<Payload>(key);
    return nested.finish(AgentMessageOrigin{std::move(payload)});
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

    const QString member = toRawValue(*found);
    JsonReader nested = JsonReader::fromValue(r.value(member), r.pathOf(member));
    if (!nested.ok())
        return nested.finish(AgentMessageOrigin());
    switch (*found) {
    case Kind::fixIssues:
        return payloadOrigin<FixIssuesPayload>(nested);
    case Kind::reviewComments:
        return payloadOrigin<ReviewCommentsPayload>(nested);
    case Kind::questionAnswer:
        return payloadOrigin<QuestionAnswerPayload>(nested);
    case Kind::crowd:
        return payloadOrigin<CrowdMessagePayload>(nested);
    case Kind::internalPlumbing:
        break;
    }
    return internalPlumbing();
}

QJsonObject AgentMessageOrigin::toJson() const
{
    QJsonObject nested;
    std::visit(
        [&nested](const auto &payload) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(payload)>, InternalPlumbing>)
                nested.insert(QStringLiteral("_0"), payload.toJson());
        },
        value);
    return QJsonObject{{toRawValue(kind()), nested}};
}

} // namespace kestrune
