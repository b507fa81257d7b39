#include "backends/claude/agentstreamwriter.h"

#include "chat/prompts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace kestrune::AgentStreamWriter {

static QByteArray line(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray encodeUserMessage(const QString &text, const QList<AgentAttachment> &attachments)
{
    QString sent = text;
    if (!attachments.isEmpty()) {
        QStringList paths;
        for (const AgentAttachment &attachment : attachments)
            paths.append(attachment.storedURL);
        sent = Prompts::attachmentPaths(paths.join(u'\n'), text);
    }
    const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")},
                              {QStringLiteral("text"), sent}};
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), QJsonArray{content}}};
    return line({{QStringLiteral("type"), QStringLiteral("user")},
                 {QStringLiteral("message"), message}});
}

QByteArray encodePermissionResponse(const QString &requestID, bool allowed,
                                    const AgentJSONValue::Object &originalInput,
                                    const std::optional<QString> &denyMessage)
{
    QJsonObject decision;
    if (allowed) {
        // Qt's writer would put null in place of NaN or infinity, changing the input.
        if (!hasOnlyFiniteNumbers(originalInput))
            return {};
        decision.insert(QStringLiteral("behavior"), QStringLiteral("allow"));
        decision.insert(QStringLiteral("updatedInput"), AgentJSONValue::toJsonObject(originalInput));
    } else {
        decision.insert(QStringLiteral("behavior"), QStringLiteral("deny"));
        decision.insert(QStringLiteral("message"),
                        denyMessage.value_or(Prompts::permissionDeniedDefault()));
    }
    const QJsonObject response{{QStringLiteral("subtype"), QStringLiteral("success")},
                               {QStringLiteral("request_id"), requestID},
                               {QStringLiteral("response"), decision}};
    return line({{QStringLiteral("type"), QStringLiteral("control_response")},
                 {QStringLiteral("response"), response}});
}

QByteArray encodeSetPermissionMode(const QString &mode)
{
    const QString id = QStringLiteral("set-permission-mode-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QJsonObject request{{QStringLiteral("subtype"), QStringLiteral("set_permission_mode")},
                              {QStringLiteral("mode"), mode}};
    return line({{QStringLiteral("type"), QStringLiteral("control_request")},
                 {QStringLiteral("request_id"), id},
                 {QStringLiteral("request"), request}});
}

QByteArray encodeControlErrorResponse(const QString &requestID, const QString &message)
{
    const QJsonObject response{{QStringLiteral("subtype"), QStringLiteral("error")},
                               {QStringLiteral("request_id"), requestID},
                               {QStringLiteral("error"), message}};
    return line({{QStringLiteral("type"), QStringLiteral("control_response")},
                 {QStringLiteral("response"), response}});
}

} // namespace kestrune::AgentStreamWriter
