#include "acpagentpeer.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kestrune::test {

ACPAgentPeer::ACPAgentPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(m_listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
}

ACPAgentPeer::~ACPAgentPeer()
{
    disconnect();
    ::close(m_listener);
}

void ACPAgentPeer::exportPort() const
{
    qputenv("FAKE_ACP_PEER_PORT", QByteArray::number(m_port));
}

std::optional<QJsonObject> ACPAgentPeer::accept()
{
    pollfd fd{m_listener, POLLIN, 0};
    if (::poll(&fd, 1, 20000) <= 0)
        return std::nullopt;
    disconnect();
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    m_buffer.clear();
    const std::optional<QJsonObject> hello = receive();
    if (!hello)
        return std::nullopt;
    return hello->value(QStringLiteral("hello")).toObject();
}

std::optional<QJsonObject> ACPAgentPeer::receive(int timeoutMilliseconds)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    for (;;) {
        const qsizetype newline = m_buffer.indexOf('\n');
        if (newline >= 0) {
            const QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            return QJsonDocument::fromJson(line).object();
        }
        if (m_connection < 0)
            return std::nullopt;
        pollfd fd{m_connection, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(deadline.remainingTime()));
        if (ready <= 0)
            return std::nullopt;
        char chunk[65536];
        const ssize_t got = ::read(m_connection, chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, got);
    }
}

QJsonObject ACPAgentPeer::expect(const QString &method)
{
    const std::optional<QJsonObject> message = receive();
    if (!message) {
        ADD_FAILURE() << "no message, expected " << method.toStdString();
        return {};
    }
    const QString got = message->value(QStringLiteral("method")).toString();
    if (got != method) {
        ADD_FAILURE() << "expected " << method.toStdString() << ", got "
                      << QJsonDocument(*message).toJson(QJsonDocument::Compact).toStdString();
        return {};
    }
    return *message;
}

bool ACPAgentPeer::staysQuiet(int milliseconds)
{
    return !receive(milliseconds).has_value();
}

void ACPAgentPeer::send(const QJsonObject &message)
{
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    qsizetype offset = 0;
    while (m_connection >= 0 && offset < line.size()) {
        const ssize_t written = ::write(m_connection, line.constData() + offset, line.size() - offset);
        if (written <= 0)
            return;
        offset += written;
    }
}

void ACPAgentPeer::reply(const QJsonObject &request, const QJsonValue &result)
{
    send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
          {QStringLiteral("id"), request.value(QStringLiteral("id"))},
          {QStringLiteral("result"), result}});
}

void ACPAgentPeer::replyError(const QJsonObject &request, const QJsonObject &error)
{
    send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
          {QStringLiteral("id"), request.value(QStringLiteral("id"))},
          {QStringLiteral("error"), error}});
}

void ACPAgentPeer::answerHandshake(const QString &sessionID, const QJsonObject &capabilities)
{
    reply(expect(QStringLiteral("initialize")),
          QJsonObject{{QStringLiteral("protocolVersion"), 1},
                      {QStringLiteral("agentCapabilities"), capabilities}});
    reply(expect(QStringLiteral("session/new")), QJsonObject{{QStringLiteral("sessionId"), sessionID}});
}

void ACPAgentPeer::sendUpdate(const QJsonObject &update, const QString &sessionID)
{
    send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
          {QStringLiteral("method"), QStringLiteral("session/update")},
          {QStringLiteral("params"),
           QJsonObject{{QStringLiteral("sessionId"), sessionID}, {QStringLiteral("update"), update}}}});
}

void ACPAgentPeer::disconnect()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

std::optional<AgentStreamEvent> EventReader::next(int timeoutMilliseconds)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    for (;;) {
        if (std::optional<AgentStreamEvent> event = m_stream->tryReceive())
            return event;
        if (m_stream->hasEnded() || deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(5);
    }
}

std::optional<AgentStreamEvent> EventReader::nextOf(AgentStreamEvent::Case eventCase)
{
    while (std::optional<AgentStreamEvent> event = next()) {
        if (event->eventCase() == eventCase)
            return event;
    }
    return std::nullopt;
}

QList<AgentStreamEvent> EventReader::rest()
{
    QList<AgentStreamEvent> events;
    while (std::optional<AgentStreamEvent> event = next())
        events.append(*event);
    return events;
}

QList<AgentStreamEvent> EventReader::drain()
{
    QList<AgentStreamEvent> events;
    while (std::optional<AgentStreamEvent> event = m_stream->tryReceive())
        events.append(*event);
    return events;
}

QString relayPath()
{
    return QStringLiteral(KESTRUNE_FAKE_ACP_RELAY);
}

} // namespace kestrune::test

namespace kestrune::test {

AgentBackendConfiguration ACPBackendTest::configuration() const
{
    AgentBackendConfiguration configuration;
    configuration.workingDirectory = folder.path();
    return configuration;
}

std::shared_ptr<ACPBackend> ACPBackendTest::makeBackend(const ACPProviderDefinition &provider,
                                                        double handshakeTimeoutSeconds)
{
    ACPBackend::Collaborators collaborators;
    collaborators.binaryPath = relayPath();
    collaborators.handshakeTimeoutSeconds = handshakeTimeoutSeconds;
    backend = ACPBackend::create(provider, collaborators);
    return backend;
}

std::future<std::expected<AgentEventStream, AgentError>>
ACPBackendTest::startAsync(const AgentBackendConfiguration &configuration)
{
    return std::async(std::launch::async, [backend = backend, configuration] {
        return backend->start(configuration);
    });
}

void ACPBackendTest::startRunning(const ACPProviderDefinition &provider,
                                  AgentBackendConfiguration configuration)
{
    if (configuration.workingDirectory.isEmpty())
        configuration.workingDirectory = folder.path();
    if (!backend)
        makeBackend(provider);
    auto started = startAsync(configuration);
    ASSERT_TRUE(peer.accept());
    peer.answerHandshake();
    auto stream = started.get();
    ASSERT_TRUE(stream.has_value());
    events.emplace(*stream);
    const auto init = events->next();
    ASSERT_TRUE(init && init->get<AgentStreamEvent::SystemInit>());
}

QJsonObject ACPBackendTest::sendPrompt(const QString &text, std::optional<QUuid> messageID)
{
    const auto sent = backend->send({AgentBackendCommand::SendMessage{text, {}, messageID}});
    EXPECT_TRUE(sent.has_value());
    return peer.expect(QStringLiteral("session/prompt"));
}

QStringList promptTexts(const QJsonObject &request)
{
    QStringList texts;
    const QJsonArray blocks = request.value(QStringLiteral("params")).toObject().value(QStringLiteral("prompt")).toArray();
    for (const QJsonValue &block : blocks) {
        if (block.toObject().value(QStringLiteral("type")).toString() == u"text")
            texts.append(block.toObject().value(QStringLiteral("text")).toString());
    }
    return texts;
}

} // namespace kestrune::test
