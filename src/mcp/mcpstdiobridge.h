#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kestrune::MCPStdioBridge {

// The application's "--mcp-stdio-bridge" mode: relays newline-delimited JSON-RPC between an
// agent's standard input and output and the tool server's loopback endpoint. Needs a
// QCoreApplication; returns the exit status (2 without an endpoint, 0 once standard input has
// ended and every forwarded request is answered).
int run(const QStringList &arguments, const QProcessEnvironment &environment);

const QSet<QString> &humanInteractionToolNames();

// "--url <url>", else KESTRUNE_MCP_URL. Only an http URL on a loopback host counts: the token
// in its path is the only guard of the endpoint, and it must not travel anywhere else.
std::optional<QUrl> resolveURL(const QStringList &arguments,
                               const QProcessEnvironment &environment);

// The progress token of a tools/call request (a string or a number), if it has one.
std::optional<QJsonValue> progressToken(QByteArrayView line);
bool isHumanInteractionToolCall(QByteArrayView line);
// The answer the bridge gives itself to a call of a hidden human-interaction tool.
QByteArray responseForExcludedHumanInteractionToolCall(
    QByteArrayView line, const std::function<QString(const QString &name)> &unavailableMessage);
// A tools/list answer without the human-interaction tools; none when it is no tools list.
std::optional<QByteArray> responseByExcludingHumanInteractionTools(QByteArrayView body);
// A tools/call answer with a text rendering of its structured content appended; none when it
// has no structured array or object.
std::optional<QByteArray> responseByAppendingStructuredContentTextFallback(QByteArrayView body);

} // namespace kestrune::MCPStdioBridge
