// The Claude backend against the real Claude Code tool, offline: the tool talks to a scripted
// model server of this test on 127.0.0.1, inside a network namespace of its own that has only a
// loopback interface. Skipped when the pinned tool is not installed (scripts/setup installs it)
// or when no namespace can be made.
#include "claudetestsupport.h"

#include "core/childprocess.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrune;
using Event = AgentStreamEvent;
using Case = AgentStreamEvent::Case;

namespace {

constexpr char insideMarker[] = "KESTRUNE_CLAUDE_PEER_INSIDE";

QString claudePath()
{
    return QStringLiteral(KESTRUNE_CLAUDE_CODE_DIR) + u"/node_modules/.bin/claude"_qs;
}

// A new network namespace starts with its loopback interface down.
bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Runs the event loop until `condition` holds or `seconds` pass.
bool settles(const std::function<bool()> &condition, int seconds = 60)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Answers the Messages API the way the model would for three scripted prompts: a greeting, a
// request to write a file (a Write tool call, then a closing text once its result comes back),
// and anything else with a greeting. The tool probes "HEAD /api/hello" first.
class ScriptedModelServer : public QObject
{
public:
    explicit ScriptedModelServer(QString fileToWrite) : m_fileToWrite(std::move(fileToWrite))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // The message lists of every Messages API request, in order.
    QList<QJsonArray> conversations;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> headerLines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = headerLines.value(0).trimmed().split(' ');
        qsizetype length = 0;
        bool chunked = false;
        for (const QByteArray &header : headerLines) {
            const QByteArray lower = header.trimmed().toLower();
            if (lower.startsWith("content-length:"))
                length = lower.mid(15).trimmed().toLongLong();
            if (lower.startsWith("transfer-encoding:") && lower.contains("chunked"))
                chunked = true;
        }
        QByteArray body = buffer.mid(headerEnd + 4);
        if (chunked) {
            if (!body.contains("\r\n0\r\n\r\n") && !body.startsWith("0\r\n\r\n"))
                return;
            QByteArray decoded;
            qsizetype at = 0;
            for (;;) {
                const qsizetype lineEnd = body.indexOf("\r\n", at);
                const qsizetype size = body.mid(at, lineEnd - at).toLongLong(nullptr, 16);
                if (size == 0)
                    break;
                decoded += body.mid(lineEnd + 2, size);
                at = lineEnd + 2 + size + 2;
            }
            body = decoded;
        } else if (body.size() < length) {
            return;
        }
        m_buffers.remove(socket);
        answer(socket, requestLine.value(0), requestLine.value(1), body);
    }

    void answer(QTcpSocket *socket, const QByteArray &method, const QByteArray &path,
                const QByteArray &body)
    {
        if (method == "HEAD" || path.startsWith("/api/hello")) {
            respond(socket, "200 OK", "application/json", method == "HEAD" ? QByteArray() : "{}");
            return;
        }
        if (!path.startsWith("/v1/messages") || path.contains("count_tokens")) {
            respond(socket, path.contains("count_tokens") ? "200 OK" : "404 Not Found",
                    "application/json", R"({"input_tokens":10})");
            return;
        }
        const QJsonObject request = QJsonDocument::fromJson(body).object();
        const QJsonArray messages = request.value(u"messages"_qs).toArray();
        conversations.append(messages);
        // The list may end with a system-role entry: the prompt is the last user message.
        QString prompt;
        bool toolResult = false;
        for (const QJsonValue &message : messages) {
            if (message[u"role"_qs].toString() != u"user")
                continue;
            prompt.clear();
            toolResult = false;
            const QJsonValue content = message[u"content"_qs];
            if (content.isString())
                prompt = content.toString();
            for (const QJsonValue &block : content.toArray()) {
                if (block[u"type"_qs].toString() == u"tool_result")
                    toolResult = true;
                prompt += block[u"text"_qs].toString();
            }
        }
        QList<QJsonObject> blocks;
        QString stopReason = u"end_turn"_qs;
        if (toolResult) {
            blocks.append({{u"type"_qs, u"text"_qs}, {u"text"_qs, u"The file is written."_qs}});
        } else if (prompt.contains(u"write the file"_qs)) {
            blocks.append({{u"type"_qs, u"tool_use"_qs},
                           {u"id"_qs, u"toolu_peer_1"_qs},
                           {u"name"_qs, u"Write"_qs},
                           {u"input"_qs, QJsonObject{{u"file_path"_qs, m_fileToWrite},
                                                     {u"content"_qs, u"written by the peer test"_qs}}}});
            stopReason = u"tool_use"_qs;
        } else {
            blocks.append({{u"type"_qs, u"text"_qs}, {u"text"_qs, u"Hello from the scripted model."_qs}});
        }
        const QJsonObject usage{{u"input_tokens"_qs, 25}, {u"output_tokens"_qs, 7}};
        const QString id = u"msg_peer_"_qs + QString::number(conversations.size());
        if (!request.value(u"stream"_qs).toBool()) {
            QJsonArray content;
            for (const QJsonObject &block : std::as_const(blocks))
                content.append(block);
            respond(socket, "200 OK", "application/json",
                    QJsonDocument(QJsonObject{{u"id"_qs, id}, {u"type"_qs, u"message"_qs},
                                              {u"role"_qs, u"assistant"_qs},
                                              {u"model"_qs, request.value(u"model"_qs)},
                                              {u"content"_qs, content},
                                              {u"stop_reason"_qs, stopReason},
                                              {u"stop_sequence"_qs, QJsonValue()},
                                              {u"usage"_qs, usage}})
                        .toJson(QJsonDocument::Compact));
            return;
        }
        QByteArray events;
        const auto event = [&events](const char *name, const QJsonObject &data) {
            events += QByteArray("event: ") + name + "\ndata: "
                + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
        };
        event("message_start",
              {{u"type"_qs, u"message_start"_qs},
               {u"message"_qs, QJsonObject{{u"id"_qs, id}, {u"type"_qs, u"message"_qs},
                                           {u"role"_qs, u"assistant"_qs},
                                           {u"model"_qs, request.value(u"model"_qs)},
                                           {u"content"_qs, QJsonArray()},
                                           {u"stop_reason"_qs, QJsonValue()},
                                           {u"stop_sequence"_qs, QJsonValue()},
                                           {u"usage"_qs, QJsonObject{{u"input_tokens"_qs, 25},
                                                                     {u"output_tokens"_qs, 1}}}}}});
        for (int index = 0; index < blocks.size(); ++index) {
            QJsonObject start = blocks.at(index);
            QJsonObject delta;
            if (start.value(u"type"_qs).toString() == u"text") {
                delta = {{u"type"_qs, u"text_delta"_qs}, {u"text"_qs, start.value(u"text"_qs)}};
                start[u"text"_qs] = QString();
            } else {
                delta = {{u"type"_qs, u"input_json_delta"_qs},
                         {u"partial_json"_qs, QString::fromUtf8(QJsonDocument(start.value(u"input"_qs).toObject())
                                                                    .toJson(QJsonDocument::Compact))}};
                start[u"input"_qs] = QJsonObject();
            }
            event("content_block_start", {{u"type"_qs, u"content_block_start"_qs},
                                          {u"index"_qs, index}, {u"content_block"_qs, start}});
            event("content_block_delta", {{u"type"_qs, u"content_block_delta"_qs},
                                          {u"index"_qs, index}, {u"delta"_qs, delta}});
            event("content_block_stop", {{u"type"_qs, u"content_block_stop"_qs}, {u"index"_qs, index}});
        }
        event("message_delta", {{u"type"_qs, u"message_delta"_qs},
                                {u"delta"_qs, QJsonObject{{u"stop_reason"_qs, stopReason},
                                                          {u"stop_sequence"_qs, QJsonValue()}}},
                                {u"usage"_qs, QJsonObject{{u"output_tokens"_qs, 7}}}});
        event("message_stop", {{u"type"_qs, u"message_stop"_qs}});
        respond(socket, "200 OK", "text/event-stream", events);
    }

    static void respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &type,
                        const QByteArray &body)
    {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type
                      + "\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    const QString m_fileToWrite;
};

// Reads the backend's events while the model server answers on this thread.
class PeerStream
{
public:
    explicit PeerStream(AgentEventStream stream) : m_stream(std::move(stream)) {}

    std::optional<Event> next(Case eventCase)
    {
        std::optional<Event> found;
        settles([&] {
            while (std::optional<Event> event = m_stream->tryReceive()) {
                m_received.append(*event);
                if (!found && event->eventCase() == eventCase) {
                    found = std::move(event);
                    return true;
                }
            }
            return m_stream->hasEnded();
        });
        return found;
    }
    const QList<Event> &received() const { return m_received; }

private:
    AgentEventStream m_stream;
    QList<Event> m_received;
};

TEST(ClaudePeer, TurnsToolApprovalAndResumeAgainstTheRealTool)
{
    if (!QFileInfo(claudePath()).isExecutable())
        GTEST_SKIP() << "Claude Code is not installed at " << claudePath().toStdString()
                     << "; scripts/setup installs it with npm";

    if (qEnvironmentVariableIsEmpty(insideMarker)) {
        // Again, inside a network namespace with nothing but loopback.
        qputenv(insideMarker, "1");
        ProcessLaunch launch;
        launch.program = u"/usr/bin/unshare"_qs;
        launch.arguments = {u"-n"_qs, QFileInfo(u"/proc/self/exe"_qs).symLinkTarget(),
                            u"--gtest_filter=ClaudePeer.*"_qs};
        launch.standardOutput = ProcessLaunch::Channel::pipe;
        launch.standardError = ProcessLaunch::Channel::pipe;
        auto output = std::make_shared<QByteArray>();
        auto lock = std::make_shared<std::mutex>();
        ChildProcess::Handlers handlers;
        handlers.output = [output, lock](ProcessStream, QByteArrayView chunk) {
            std::lock_guard guard(*lock);
            output->append(chunk);
        };
        auto started = ChildProcess::start(launch, std::move(handlers));
        qunsetenv(insideMarker);
        if (!started)
            GTEST_SKIP() << "unshare is not available";
        const ProcessExit exit = (*started)->finished().result();
        std::lock_guard guard(*lock);
        if (output->contains("unshare failed") || output->contains("unshare: "))
            GTEST_SKIP() << "no network namespace can be made here (needs root): "
                         << output->toStdString();
        EXPECT_EQ(exit, ProcessExit{}) << output->toStdString();
        EXPECT_TRUE(output->contains("[  PASSED  ] 1 test")) << output->toStdString();
        return;
    }

    ASSERT_TRUE(bringLoopbackUp());
    QTemporaryDir workspace;
    const QString written = workspace.path() + u"/peer.txt"_qs;
    ScriptedModelServer server(written);
    ASSERT_NE(server.port(), 0);
    qputenv("ANTHROPIC_BASE_URL", "http://127.0.0.1:" + QByteArray::number(server.port()));
    qputenv("ANTHROPIC_API_KEY", "dummy");
    qputenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    qputenv("CLAUDE_CODE_MAX_RETRIES", "0");

    ResolvedAgentExecutable executable;
    executable.invocationPath = claudePath();
    executable.version = u"2.1.351"_qs;
    const auto backend = ClaudeBackend::create(executable, nullptr, ModelCatalog{}, {},
                                               ClaudeModelCatalogCache::create());
    AgentBackendConfiguration configuration;
    configuration.workingDirectory = workspace.path();
    configuration.permissionMode = u"default"_qs;
    auto started = backend->start(configuration);
    ASSERT_TRUE(started);
    PeerStream stream(*started);

    // A full turn; the init line comes only with the first message.
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"Say hello"_qs, {}, std::nullopt}}));
    const std::optional<Event> init = stream.next(Case::systemInit);
    ASSERT_TRUE(init) << "no init line";
    const std::optional<QString> sessionID = init->get<Event::SystemInit>()->sessionID;
    ASSERT_TRUE(sessionID);
    EXPECT_EQ(init->get<Event::SystemInit>()->cliVersion, u"2.1.351"_qs);
    const std::optional<Event> first = stream.next(Case::result);
    ASSERT_TRUE(first) << "no result";
    EXPECT_EQ(first->get<Event::Result>()->resultMessage, u"Hello from the scripted model."_qs);
    EXPECT_EQ(first->get<Event::Result>()->sessionID, sessionID);

    // A tool call approved through the permission path.
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"Please write the file"_qs, {}, std::nullopt}}));
    const std::optional<Event> request = stream.next(Case::permissionRequest);
    ASSERT_TRUE(request) << "no permission request";
    const Event::PermissionRequest permission = *request->get<Event::PermissionRequest>();
    EXPECT_EQ(permission.toolName, u"Write"_qs);
    EXPECT_EQ(backend->classifyPermissionRequest(permission).kind, PermissionAction::Kind::presentToUser);
    ASSERT_TRUE(backend->send({AgentBackendCommand::RespondToPermission{
        permission.requestID, true, permission.input, std::nullopt}}));
    const std::optional<Event> second = stream.next(Case::result);
    ASSERT_TRUE(second) << "no result after the tool call";
    EXPECT_EQ(second->get<Event::Result>()->resultMessage, u"The file is written."_qs);
    EXPECT_EQ(test::readFile(written), "written by the peer test");

    backend->terminate();
    backend->waitForTermination().waitForFinished();

    // The conversation resumed by a new child.
    configuration.sessionID = sessionID;
    auto resumed = backend->start(configuration);
    ASSERT_TRUE(resumed);
    PeerStream again(*resumed);
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"Say hello again"_qs, {}, std::nullopt}}));
    const std::optional<Event> third = again.next(Case::result);
    ASSERT_TRUE(third) << "no result after resuming";
    EXPECT_EQ(third->get<Event::Result>()->resultMessage, u"Hello from the scripted model."_qs);
    ASSERT_FALSE(server.conversations.isEmpty());
    const QString history = QString::fromUtf8(QJsonDocument(server.conversations.last()).toJson());
    EXPECT_TRUE(history.contains(u"Say hello"_qs) && history.contains(u"Please write the file"_qs))
        << history.toStdString();
    backend->terminate();
    backend->waitForTermination().waitForFinished();
}

} // namespace
