// The backend against the real `opencode acp` (npm opencode-ai, pinned in scripts/setup), run in
// a loopback-only network namespace with its own HOME and an OpenAI-compatible provider that
// points at a scripted Chat Completions server of this test on 127.0.0.1. Skipped when the tool
// is not installed or no network namespace can be made.
#include "acpagentpeer.h"

#include "agent/runtime/agentstreamobserving.h"
#include "agent/runtime/alwaysallowedtoolstore.h"
#include "backends/acp/acpbackend.h"
#include "session/agentsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QThread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using Case = AgentStreamEvent::Case;

namespace {

constexpr int generousMilliseconds = 180000;

QString openCodeExecutable()
{
    const QString architecture
        = QSysInfo::currentCpuArchitecture() == u"arm64" ? QStringLiteral("arm64") : QStringLiteral("x64");
    return QStringLiteral(KESTRUNE_OPENCODE_PEER_DIR) + QStringLiteral("/node_modules/opencode-linux-")
        + architecture + QStringLiteral("/bin/opencode");
}

// Moves this thread (and the threads and children it makes from now on) into a new network
// namespace whose only interface is an up loopback.
std::optional<QString> enterLoopbackOnlyNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0
        && (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    ::close(fd);
    if (!up)
        return QStringLiteral("loopback could not be brought up");
    return std::nullopt;
}

// A Chat Completions endpoint that streams scripted answers: requests without tools (the
// session title) get a fixed title; each request with tools gets the next scripted turn answer.
class ScriptedModelServer
{
public:
    struct Answer
    {
        QString text;
        QString toolName; // with arguments: a tool call instead of text
        QJsonObject arguments;
    };

    ScriptedModelServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedModelServer()
    {
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    void script(Answer answer)
    {
        std::lock_guard lock(m_lock);
        m_answers.push_back(std::move(answer));
    }
    QList<QJsonObject> turnRequests() const
    {
        std::lock_guard lock(m_lock);
        return m_turnRequests;
    }

private:
    void serve()
    {
        while (!m_stopping) {
            pollfd fd{m_listener, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                answer(connection);
                ::close(connection);
            }
        }
    }

    static QByteArray readRequest(int connection)
    {
        QByteArray data;
        qsizetype bodyStart = -1;
        qsizetype contentLength = 0;
        char chunk[65536];
        for (;;) {
            if (bodyStart < 0) {
                bodyStart = data.indexOf("\r\n\r\n");
                if (bodyStart >= 0) {
                    bodyStart += 4;
                    for (const QByteArray &line : data.left(bodyStart).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            contentLength = line.mid(15).trimmed().toLongLong();
                    }
                }
            }
            if (bodyStart >= 0 && data.size() - bodyStart >= contentLength)
                return data;
            pollfd fd{connection, POLLIN, 0};
            if (::poll(&fd, 1, 20000) <= 0)
                return data;
            const ssize_t got = ::read(connection, chunk, sizeof chunk);
            if (got <= 0)
                return data;
            data.append(chunk, got);
        }
    }

    void answer(int connection)
    {
        const QByteArray request = readRequest(connection);
        const qsizetype bodyStart = request.indexOf("\r\n\r\n");
        if (!request.startsWith("POST ") || !request.contains("/chat/completions") || bodyStart < 0) {
            writeAll(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const QJsonObject body = QJsonDocument::fromJson(request.mid(bodyStart + 4)).object();
        Answer reply{QStringLiteral("Peer chat"), {}, {}};
        if (!body.value(QStringLiteral("tools")).toArray().isEmpty()) {
            std::lock_guard lock(m_lock);
            m_turnRequests.append(body);
            reply = Answer{QStringLiteral("Nothing more to do."), {}, {}};
            if (!m_answers.empty()) {
                reply = m_answers.front();
                m_answers.pop_front();
            }
        }
        QByteArray stream = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                            "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
        const auto event = [&stream](const QJsonObject &delta, const QJsonValue &finish) {
            const QJsonObject chunk{
                {QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
                {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                {QStringLiteral("created"), 1},
                {QStringLiteral("model"), QStringLiteral("model-1")},
                {QStringLiteral("choices"),
                 QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                        {QStringLiteral("delta"), delta},
                                        {QStringLiteral("finish_reason"), finish}}}}};
            stream += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
        };
        if (reply.toolName.isEmpty()) {
            event({{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), reply.text}},
                  QJsonValue());
            event({}, QStringLiteral("stop"));
        } else {
            const QJsonObject call{
                {QStringLiteral("index"), 0},
                {QStringLiteral("id"), QStringLiteral("call_1")},
                {QStringLiteral("type"), QStringLiteral("function")},
                {QStringLiteral("function"),
                 QJsonObject{{QStringLiteral("name"), reply.toolName},
                             {QStringLiteral("arguments"),
                              QString::fromUtf8(QJsonDocument(reply.arguments).toJson(QJsonDocument::Compact))}}}};
            event({{QStringLiteral("role"), QStringLiteral("assistant")},
                   {QStringLiteral("tool_calls"), QJsonArray{call}}},
                  QJsonValue());
            event({}, QStringLiteral("tool_calls"));
        }
        stream += "data: [DONE]\n\n";
        writeAll(connection, stream);
    }

    static void writeAll(int connection, const QByteArray &data)
    {
        qsizetype offset = 0;
        while (offset < data.size()) {
            const ssize_t written = ::write(connection, data.constData() + offset, data.size() - offset);
            if (written <= 0)
                return;
            offset += written;
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_lock;
    std::deque<Answer> m_answers;
    QList<QJsonObject> m_turnRequests;
    std::thread m_thread;
};

void writeOpenCodeConfiguration(quint16 port)
{
    const QJsonObject provider{
        {QStringLiteral("npm"), QStringLiteral("@ai-sdk/openai-compatible")},
        {QStringLiteral("name"), QStringLiteral("Scripted")},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("baseURL"), QStringLiteral("http://127.0.0.1:%1/v1").arg(port)},
                     {QStringLiteral("apiKey"), QStringLiteral("test")}}},
        {QStringLiteral("models"),
         QJsonObject{{QStringLiteral("model-1"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Model 1")}}}}}};
    const QJsonObject configuration{
        {QStringLiteral("provider"), QJsonObject{{QStringLiteral("scripted"), provider}}},
        {QStringLiteral("model"), QStringLiteral("scripted/model-1")},
        {QStringLiteral("permission"), QJsonObject{{QStringLiteral("bash"), QStringLiteral("ask")}}}};
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/opencode");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/opencode.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(configuration).toJson());
}

// Records every event the session handled, on the session's thread.
class EventLog : public AgentStreamObserving
{
public:
    void streamEvent(const AgentStreamEvent &event) override { events.append(event); }
    std::optional<AgentStreamEvent::PermissionRequest> lastPermissionRequest() const
    {
        for (auto it = events.crbegin(); it != events.crend(); ++it) {
            if (const auto *request = it->get<AgentStreamEvent::PermissionRequest>())
                return *request;
        }
        return std::nullopt;
    }
    QList<AgentStreamEvent> events;
};

// Runs the event loop until `condition` holds; the limit only guards against a hang.
bool settles(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(generousMilliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

TEST(OpenCodePeer, PromptTurnAndPermissionThroughTheSession)
{
    const QString executable = openCodeExecutable();
    if (!QFile::exists(executable))
        GTEST_SKIP() << "opencode-ai is not installed at " << executable.toStdString()
                     << " (scripts/setup installs it with npm)";
    if (const auto failure = enterLoopbackOnlyNetwork())
        GTEST_SKIP() << "no loopback-only network namespace (unshare -n): " << failure->toStdString();

    ScriptedModelServer model;
    writeOpenCodeConfiguration(model.port());
    qputenv("OPENCODE_DISABLE_MODELS_FETCH", "1");
    QTemporaryDir project;
    ACPBackend::Collaborators collaborators;
    collaborators.binaryPath = executable;
    collaborators.handshakeTimeoutSeconds = generousMilliseconds / 1000;
    const auto backend = ACPBackend::create(ACPProviderDefinition::openCode(), collaborators);
    const auto tools = AlwaysAllowedToolStore::inMemory();
    const auto log = std::make_shared<EventLog>();
    AgentSession session(backend, QUuid::createUuid(), nullptr, tools.get(), log,
                         AgentExecutionPolicy::interactive);
    const auto idle = [&] { return session.status() == AgentSessionStatus::idle(); };

    AgentBackendConfiguration configuration;
    configuration.workingDirectory = project.path();
    configuration.model = QStringLiteral("scripted/model-1");
    session.configureInBackground(configuration);
    ASSERT_TRUE(settles([&] { return backend->isRunning() && session.sessionInfo().sessionID && idle(); }));
    EXPECT_TRUE(session.sessionInfo().sessionID->startsWith(u"ses"));

    // A full prompt turn.
    model.script({QStringLiteral("Hello from the scripted model."), {}, {}});
    ASSERT_TRUE(session.sendMessage(u"Say hello."_qs).has_value());
    ASSERT_TRUE(settles([&] { return idle() && session.messages().size() == 2; }));
    EXPECT_EQ(session.messages().last().plainText(), u"Hello from the scripted model.");
    ASSERT_EQ(model.turnRequests().size(), 1);
    EXPECT_TRUE(QJsonDocument(model.turnRequests().front()).toJson().contains("Say hello."));

    // A shell call asks first; the answer goes back to the agent and the call runs.
    model.script({{}, QStringLiteral("bash"),
                  QJsonObject{{QStringLiteral("command"), QStringLiteral("echo peer-check-$((6*7))")},
                              {QStringLiteral("description"), QStringLiteral("Print a marker")}}});
    model.script({QStringLiteral("The check printed its marker."), {}, {}});
    ASSERT_TRUE(session.sendMessage(u"Run the check."_qs).has_value());
    ASSERT_TRUE(settles([&] { return log->lastPermissionRequest().has_value(); }));
    const AgentStreamEvent::PermissionRequest permission = *log->lastPermissionRequest();
    EXPECT_EQ(permission.toolName, u"Bash");
    EXPECT_EQ(permission.input.value(QStringLiteral("command")).stringValue(), u"echo peer-check-$((6*7))"_qs);
    EXPECT_EQ(backend->classifyPermissionRequest(permission).kind, PermissionAction::Kind::presentToUser);
    // The session's answer, as the chat's permission prompt sends it.
    ASSERT_TRUE(backend->send({AgentBackendCommand::RespondToPermission{permission.requestID, true, {}, std::nullopt}})
                    .has_value());
    ASSERT_TRUE(settles([&] {
        return idle() && session.messages().last().plainText().contains(u"The check printed its marker.");
    }));
    // The command ran: its output went back to the model with the next request.
    const QList<QJsonObject> requests = model.turnRequests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_TRUE(QJsonDocument(requests.back()).toJson().contains("peer-check-42"));

    backend->terminate();
    EXPECT_FALSE(backend->isRunning());
}

} // namespace
