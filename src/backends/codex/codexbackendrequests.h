#pragma once

#include "agent/agentstreamevent.h"
#include "agent/runtime/agentbackendconfiguration.h"
#include "backends/codex/codexappservererror.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrune {

class CodexAppServerTransporting;

// The Codex backend's answers to the app-server's requests and its reading of rejected
// steering. Pure, except that respondDynamicTool writes one answer.
namespace CodexBackendRequests {

// An elicitation that asks to run one of the application's own tools for the root thread of a
// chat that has the tool server; only these are accepted without asking the user.
bool isTrustedKestruneMCPToolApproval(const QJsonObject &params,
                                      const std::optional<QString> &rootThreadID,
                                      bool hasMCPServer);

// Answers a dynamic tool call; without a transport, or when the write fails, nothing is sent.
void respondDynamicTool(CodexAppServerTransporting *transport, const QString &id,
                        const DynamicToolCallResult &result);

// The error event of a failed "turn/start", "turn/steer" or "turn/interrupt".
AgentStreamEvent::StreamError turnError(const CodexAppServerError &error);

// A steer or interrupt refused because the thread has no active turn.
bool isNoActiveTurnRejection(const CodexAppServerError &error);

// The turn that is really active, read from a rejection naming a stale expected turn.
std::optional<QString> activeTurnID(const CodexAppServerError &error);

} // namespace CodexBackendRequests

} // namespace kestrune
