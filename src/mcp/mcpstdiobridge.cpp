#include "mcp/mcpstdiobridge.h"

#include "chat/prompts.h"
#include "mcp/clientconnection.h"
#include "mcp/progressheartbeat.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace kestrune::MCPStdioBridge {

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::seconds heartbeatInterval{15};
// Requests other than tool calls are abandoned after this long without any byte moving; tool
// calls have no limit, since one may wait for the user as long as the user takes.
constexpr int requestIdleLimitMilliseconds = 60000;
// The endpoint refuses larger bodies; the reader keeps no more of one line than this.
constexpr qsizetype maximumLine = ClientConnection::maximumBody;

void writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // the reader has gone; nothing else can be done with the line
        bytes = bytes.sliced(written);
    }
}

// Whole lines only, and only from the main thread, so lines never interleave.
void writeLine(const QByteArray &line)
{
    writeAll(STDOUT_FILENO, QByteArray(line + '\n'));
}

void writeError(const QByteArray &text)
{
    writeAll(STDERR_FILENO, text);
}

std::optional<QJsonObject> jsonObject(QByteArrayView bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isUsableEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty())
        return false;
    return url.host() == u"localhost" || QHostAddress(url.host()).isLoopback();
}

std::optional<QUrl> usableEndpoint(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return isUsableEndpoint(url) ? std::optional(url) : std::nullopt;
}

// A request that went unanswered gets an error carrying its id, so the agent's call ends.
std::optional<QByteArray> failureAnswer(QByteArrayView line, const QString &description)
{
    const std::optional<QJsonObject> request = jsonObject(line);
    if (!request || !request->contains(u"id"_s) || !request->value(u"method"_s).isString())
        return std::nullopt;
    const QString message = u"kestrune mcp-bridge: POST failed: "_s + description;
    const QJsonObject error{{u"code"_s, -32603}, {u"message"_s, message}};
    return compact({{u"jsonrpc"_s, u"2.0"_s},
                    {u"id"_s, request->value(u"id"_s)},
                    {u"error"_s, error}});
}

// Posts each line to the endpoint and writes the answers; lives on the main thread.
class Relay : public QObject
{
public:
    Relay(QUrl endpoint, bool excludeHumanInteractionTools)
        : m_endpoint(std::move(endpoint))
        , m_excludeHumanInteractionTools(excludeHumanInteractionTools)
    {
        // The endpoint is on this machine; a proxy from the environment must not see the token.
        m_network.setProxy(QNetworkProxy::NoProxy);
    }

    void takeLine(QByteArray line)
    {
        line.replace('\r', QByteArrayView());
        if (line.isEmpty())
            return;
        if (m_excludeHumanInteractionTools && isHumanInteractionToolCall(line)) {
            writeLine(responseForExcludedHumanInteractionToolCall(line, [](const QString &name) {
                return Prompts::mcpBridgeToolUnavailable(name);
            }));
            return;
        }
        forward(line);
    }

    void endOfInput()
    {
        m_inputEnded = true;
        exitIfDone();
    }

private:
    void forward(const QByteArray &line)
    {
        const std::optional<QJsonObject> envelope = jsonObject(line);
        const QString method = envelope ? envelope->value(u"method"_s).toString() : QString();
        QPointer<ProgressHeartbeat> heartbeat;
        if (const std::optional<QJsonValue> token = progressToken(line))
            heartbeat = new ProgressHeartbeat(*token, heartbeatInterval, writeLine, this);

        QNetworkRequest request(m_endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(method == u"tools/call" ? 0 : requestIdleLimitMilliseconds);
        ++m_inFlight;
        QNetworkReply *reply = m_network.post(request, line);
        connect(reply, &QNetworkReply::finished, this, [this, reply, line, method, heartbeat] {
            answer(reply, line, method, heartbeat);
        });
    }

    void answer(QNetworkReply *reply, const QByteArray &line, const QString &method,
                ProgressHeartbeat *heartbeat)
    {
        const QByteArray body = reply->readAll();
        const bool failed = reply->error() != QNetworkReply::NoError && body.isEmpty();
        const QString errorText = reply->errorString();
        reply->deleteLater();
        delete heartbeat; // no progress notification may follow the answer

        if (failed) {
            writeError("kestrune mcp-bridge: POST failed: " + errorText.toUtf8() + '\n');
            if (const std::optional<QByteArray> error = failureAnswer(line, errorText))
                writeLine(*error);
        } else if (body.isEmpty()) {
            // the answer to a notification
        } else if (m_excludeHumanInteractionTools && method == u"tools/list") {
            const std::optional<QByteArray> filtered =
                responseByExcludingHumanInteractionTools(body);
            if (filtered)
                writeLine(*filtered);
            else
                writeError("kestrune mcp-bridge: invalid tools/list response; refusing to "
                           "advertise unbounded tools\n");
        } else if (method == u"tools/call") {
            writeLine(responseByAppendingStructuredContentTextFallback(body).value_or(body));
        } else {
            writeLine(body);
        }
        --m_inFlight;
        exitIfDone();
    }

    void exitIfDone()
    {
        if (m_inputEnded && m_inFlight == 0)
            QCoreApplication::exit(0);
    }

    QUrl m_endpoint;
    bool m_excludeHumanInteractionTools;
    QNetworkAccessManager m_network;
    qint64 m_inFlight = 0;
    bool m_inputEnded = false;
};

// Blocks in read() on its own thread and hands complete lines to the relay, in order. A last
// line without a line feed is never sent; a line over the limit is dropped whole.
void readStandardInput(Relay *relay)
{
    const auto post = [relay](auto action) {
        QMetaObject::invokeMethod(relay, std::move(action), Qt::QueuedConnection);
    };
    QByteArray pending;
    bool discarding = false;
    QByteArray buffer(65536, Qt::Uninitialized);
    while (true) {
        const ssize_t count = ::read(STDIN_FILENO, buffer.data(), size_t(buffer.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        QByteArrayView chunk(buffer.constData(), count);
        while (!chunk.isEmpty()) {
            const qsizetype lineFeed = chunk.indexOf('\n');
            if (!discarding) {
                pending.append(lineFeed < 0 ? chunk : chunk.first(lineFeed));
                if (pending.size() > maximumLine) {
                    pending = QByteArray();
                    discarding = true;
                }
            }
            if (lineFeed < 0)
                break;
            chunk = chunk.sliced(lineFeed + 1);
            if (discarding) {
                discarding = false;
                writeError("kestrune mcp-bridge: dropped a line longer than " +
                           QByteArray::number(maximumLine) + " bytes\n");
            } else {
                post([relay, line = std::exchange(pending, QByteArray())]() mutable {
                    relay->takeLine(std::move(line));
                });
            }
        }
    }
    post([relay] { relay->endOfInput(); });
}

} // namespace

const QSet<QString> &humanInteractionToolNames()
{
    static const QSet<QString> names{u"kestrune_ask_user"_s, u"kestrune_plan"_s,
                                     u"kestrune_notify"_s};
    return names;
}

std::optional<QUrl> resolveURL(const QStringList &arguments,
                               const QProcessEnvironment &environment)
{
    const qsizetype flag = arguments.indexOf(u"--url"_s);
    if (flag >= 0 && flag + 1 < arguments.size()) {
        if (const std::optional<QUrl> url = usableEndpoint(arguments.at(flag + 1)))
            return url;
    }
    if (environment.contains(u"KESTRUNE_MCP_URL"_s))
        return usableEndpoint(environment.value(u"KESTRUNE_MCP_URL"_s));
    return std::nullopt;
}

std::optional<QJsonValue> progressToken(QByteArrayView line)
{
    const std::optional<QJsonObject> request = jsonObject(line);
    if (!request || request->value(u"method"_s) != u"tools/call"_s)
        return std::nullopt;
    const QJsonValue params = request->value(u"params"_s);
    if (!params.isObject())
        return std::nullopt;
    const QJsonValue metadata = params[u"_meta"_s];
    if (!metadata.isObject())
        return std::nullopt;
    const QJsonValue token = metadata[u"progressToken"_s];
    if (token.isString() || token.isDouble())
        return token;
    return std::nullopt;
}

bool isHumanInteractionToolCall(QByteArrayView line)
{
    const std::optional<QJsonObject> request = jsonObject(line);
    if (!request || request->value(u"method"_s) != u"tools/call"_s)
        return false;
    const QJsonValue name = request->value(u"params"_s)[u"name"_s];
    return name.isString() && humanInteractionToolNames().contains(name.toString());
}

QByteArray responseForExcludedHumanInteractionToolCall(
    QByteArrayView line, const std::function<QString(const QString &)> &unavailableMessage)
{
    const std::optional<QJsonObject> request = jsonObject(line);
    const QJsonValue name =
        request ? request->value(u"params"_s)[u"name"_s] : QJsonValue(QJsonValue::Undefined);
    if (!name.isString() || !request->contains(u"id"_s))
        return QByteArrayLiteral(
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":""}})");
    const QJsonObject textItem{{u"type"_s, u"text"_s},
                               {u"text"_s, unavailableMessage(name.toString())}};
    return compact({{u"jsonrpc"_s, u"2.0"_s},
                    {u"id"_s, request->value(u"id"_s)},
                    {u"result"_s, QJsonObject{{u"content"_s, QJsonArray{textItem}},
                                              {u"isError"_s, true}}}});
}

std::optional<QByteArray> responseByExcludingHumanInteractionTools(QByteArrayView body)
{
    std::optional<QJsonObject> response = jsonObject(body);
    if (!response || !response->value(u"result"_s).isObject())
        return std::nullopt;
    QJsonObject result = response->value(u"result"_s).toObject();
    if (!result.value(u"tools"_s).isArray())
        return std::nullopt;
    QJsonArray kept;
    for (const QJsonValue &tool : result.value(u"tools"_s).toArray()) {
        if (!tool.isObject())
            return std::nullopt;
        const QJsonValue name = tool[u"name"_s];
        if (!name.isString() || !humanInteractionToolNames().contains(name.toString()))
            kept.append(tool);
    }
    result.insert(u"tools"_s, kept);
    response->insert(u"result"_s, result);
    return compact(*response);
}

std::optional<QByteArray> responseByAppendingStructuredContentTextFallback(QByteArrayView body)
{
    std::optional<QJsonObject> response = jsonObject(body);
    if (!response || !response->value(u"result"_s).isObject())
        return std::nullopt;
    QJsonObject result = response->value(u"result"_s).toObject();
    const QJsonValue structured = result.value(u"structuredContent"_s);
    const QJsonValue contentValue = result.value(u"content"_s);
    if (!contentValue.isArray() || !(structured.isArray() || structured.isObject()))
        return std::nullopt;
    QJsonArray content = contentValue.toArray();
    for (const QJsonValue &item : content) {
        if (!item.isObject())
            return std::nullopt;
    }
    // Qt writes object keys sorted and leaves slashes unescaped.
    const QJsonDocument document = structured.isArray() ? QJsonDocument(structured.toArray())
                                                        : QJsonDocument(structured.toObject());
    const QString json = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    content.append(QJsonObject{{u"type"_s, u"text"_s},
                               {u"text"_s, Prompts::mcpBridgeStructuredResult(json)}});
    result.insert(u"content"_s, content);
    response->insert(u"result"_s, result);
    return compact(*response);
}

int run(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const std::optional<QUrl> endpoint = resolveURL(arguments, environment);
    if (!endpoint) {
        writeError("kestrune mcp-bridge: missing --url <http mcp url>\n");
        return 2;
    }
    Relay relay(*endpoint, arguments.contains(u"--exclude-human-interaction-tools"_s));
    std::thread reader(readStandardInput, &relay);
    const int status = QCoreApplication::exec();
    reader.join(); // the loop ends only after the reader has seen the end of its input
    return status;
}

} // namespace kestrune::MCPStdioBridge
