#pragma once

#include "agent/agentattachment.h"
#include "agent/agentjsonvalue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The stream-json lines written to a Claude Code child's standard input: each one compact JSON
// object followed by one line feed. Pure, apart from the fresh id of a mode change.
namespace kestrune::AgentStreamWriter {

// A user turn; attachments reach the agent as their stored paths inside the text.
QByteArray encodeUserMessage(const QString &text, const QList<AgentAttachment> &attachments);
// The answer to a permission request: "allow" with the input the tool proceeds with, or "deny"
// with the message (the default denial text without one). Empty when the input has a number
// JSON cannot hold.
QByteArray encodePermissionResponse(const QString &requestID, bool allowed,
                                    const AgentJSONValue::Object &originalInput,
                                    const std::optional<QString> &denyMessage);
// A permission-mode change, with the request id "set-permission-mode-<UUID>".
QByteArray encodeSetPermissionMode(const QString &mode);
// The refusal of a control request the application does not serve.
QByteArray encodeControlErrorResponse(const QString &requestID, const QString &message);

} // namespace kestrune::AgentStreamWriter
