#include "backends/codex/codexappservertransport.h"
#include "backends/codex/codexbackend.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// A Responses endpoint on 127.0.0.1 that streams scripted answers: a text, a shell call, or a
// response that never ends (until the client goes away or the server stops).
class ScriptedResponsesServer
{
public:
    struct Answer
    {
        QString text;
        QStringList command; // a command call instead of text
        bool hang = false;
    };

    ScriptedResponsesServer()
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
    ~ScriptedResponsesServer()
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
    int requestCount() const { return m_requests; }

private:
    void serve()
    {
        while (!m_stopping) {
            pollfd fd{m_listener, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                std::thread([this, connection] {
                    answer(connection);
                    ::close(connection);
                }).detach();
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
            if (bodyStart < 0 && (bodyStart = data.indexOf("\r\n\r\n")) >= 0) {
                bodyStart += 4;
                for (const QByteArray &line : data.left(bodyStart).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        contentLength = line.mid(15).trimmed().toLongLong();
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

    static QByteArray event(const QJsonObject &data)
    {
        return "event: " + data.value(u"type"_qs).toString().toUtf8() + "\ndata: "
               + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    }

    void answer(int connection)
    {
        const QByteArray request = readRequest(connection);
        if (!request.startsWith("POST ") || !request.contains("/responses")) {
            writeAll(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        ++m_requests;
        Answer reply{u"Nothing more to do."_qs, {}, false};
        {
            std::lock_guard lock(m_lock);
            if (!m_answers.empty()) {
                reply = m_answers.front();
                m_answers.pop_front();
            }
        }
        const QJsonObject response{{u"id"_qs, u"resp_1"_qs}, {u"object"_qs, u"response"_qs},
                                   {u"status"_qs, u"in_progress"_qs}, {u"output"_qs, QJsonArray()}};
        QByteArray stream = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                            "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
        stream += event({{u"type"_qs, u"response.created"_qs}, {u"response"_qs, response}});
        if (reply.hang) {
            writeAll(connection, stream);
            while (!m_stopping) {
                pollfd fd{connection, POLLIN, 0};
                if (::poll(&fd, 1, 100) > 0) {
                    char byte;
                    if (::read(connection, &byte, 1) <= 0)
                        return;
                }
            }
            return;
        }
        QJsonObject item;
        if (reply.command.isEmpty()) {
            item = {{u"type"_qs, u"message"_qs}, {u"id"_qs, u"msg_1"_qs}, {u"role"_qs, u"assistant"_qs},
                    {u"status"_qs, u"completed"_qs},
                    {u"content"_qs, QJsonArray{QJsonObject{{u"type"_qs, u"output_text"_qs},
                                                           {u"text"_qs, reply.text},
                                                           {u"annotations"_qs, QJsonArray()}}}}};
        } else {
            const QJsonObject arguments{{u"cmd"_qs, reply.command.join(u' ')}};
            item = {{u"type"_qs, u"function_call"_qs}, {u"id"_qs, u"fc_1"_qs},
                    {u"call_id"_qs, u"call_1"_qs}, {u"name"_qs, u"exec_command"_qs},
                    {u"arguments"_qs,
                     QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}};
        }
        stream += event({{u"type"_qs, u"response.output_item.done"_qs},
                         {u"output_index"_qs, 0}, {u"item"_qs, item}});
        QJsonObject completed = response;
        completed.insert(u"status"_qs, u"completed"_qs);
        completed.insert(u"usage"_qs, QJsonObject{{u"input_tokens"_qs, 10},
                                                  {u"input_tokens_details"_qs, QJsonObject{{u"cached_tokens"_qs, 0}}},
                                                  {u"output_tokens"_qs, 5},
                                                  {u"output_tokens_details"_qs, QJsonObject{{u"reasoning_tokens"_qs, 0}}},
                                                  {u"total_tokens"_qs, 15}});
        stream += event({{u"type"_qs, u"response.completed"_qs}, {u"response"_qs, completed}});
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
    std::atomic<int> m_requests = 0;
    mutable std::mutex m_lock;
    std::deque<Answer> m_answers;
    std::thread m_thread;
};

} // namespace

// A turn, an approved command and an interrupt through the backend against the real
// app-server, offline, with a model provider of the test's own.
TEST(CodexBackendPeer, RunsATurnAnApprovedCommandAndAnInterrupt)
{
    const QString codex = QStringLiteral(KESTRUNE_CODEX_PEER_BINARY);
    if (!QFileInfo(codex).isExecutable())
        GTEST_SKIP() << "the pinned codex is missing (scripts/setup installs it under "
                        "$XDG_CACHE_HOME/kestrune-peer): " << codex.toStdString();
    if (qEnvironmentVariable("KESTRUNE_PEER_OFFLINE") != u"1")
        GTEST_SKIP() << "no network namespace for the real app-server (unshare and ip are needed)";

    ScriptedResponsesServer model;
    QTemporaryDir codexHome(QDir::homePath() + u"/codex-home-XXXXXX"_qs);
    QTemporaryDir work(QDir::homePath() + u"/codex-work-XXXXXX"_qs);
    test::writeFile(codexHome.filePath(u"config.toml"_qs),
                    QStringLiteral("model = \"peer-model\"\nmodel_provider = \"scripted\"\n"
                                   "[model_providers.scripted]\nname = \"Scripted\"\n"
                                   "base_url = \"http://127.0.0.1:%1/v1\"\nwire_api = \"responses\"\n")
                        .arg(model.port())
                        .toUtf8());
    QProcessEnvironment environment;
    environment.insert(u"CODEX_HOME"_qs, codexHome.path());
    CodexBackend::Collaborators collaborators;
    // The app-server's own features that would reach out (apps, plugins) are switched off on
    // its command line, after the arguments the transport gives it.
    const QString launcher = codexHome.filePath(u"codex-offline"_qs);
    test::writeFile(launcher, QStringLiteral("#!/bin/sh\nexec '%1' \"$@\" --disable apps --disable plugins\n")
                                  .arg(codex)
                                  .toUtf8());
    QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    collaborators.binaryPathOverride = launcher;
    collaborators.transportFactory = [environment] {
        return std::shared_ptr<CodexAppServerTransporting>(CodexAppServerTransport::create(environment));
    };
    const auto backend = CodexBackend::create(std::move(collaborators));
    AgentBackendConfiguration configuration;
    configuration.workingDirectory = work.path();
    configuration.permissionMode = u"ask"_qs;
    const auto started = backend->start(configuration);
    ASSERT_TRUE(started) << started.error().errorDescription().toStdString();
    const AgentEventStream stream = *started;

    QList<AgentStreamEvent> events;
    const auto waitFor = [&](const std::function<bool(const AgentStreamEvent &)> &match,
                             std::chrono::milliseconds limit = 60s) -> const AgentStreamEvent * {
        const AgentStreamEvent *found = nullptr;
        test::eventually(
            [&] {
                while (auto event = stream->tryReceive()) {
                    events.append(*event);
                    if (!found && match(events.last()))
                        found = &events.last();
                }
                return found != nullptr;
            },
            limit);
        return found;
    };
    const auto isResult = [](const AgentStreamEvent &event) {
        return event.get<AgentStreamEvent::Result>() != nullptr;
    };

    model.script({u"Hello from the peer."_qs, {}, false});
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"hi"_qs, {}, {}}}));
    ASSERT_NE(waitFor(isResult), nullptr) << "the first turn did not complete";
    events.clear();

    model.script({{}, {u"touch"_qs, u"made-by-peer.txt"_qs}, false});
    model.script({u"Done."_qs, {}, false});
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"make a file"_qs, {}, {}}}));
    const AgentStreamEvent *asked = waitFor([](const AgentStreamEvent &event) {
        return event.get<AgentStreamEvent::PermissionRequest>() != nullptr;
    });
    ASSERT_NE(asked, nullptr) << "no approval was asked for the command";
    const QString requestID = asked->get<AgentStreamEvent::PermissionRequest>()->requestID;
    ASSERT_TRUE(backend->send({AgentBackendCommand::RespondToPermission{requestID, true, {}, {}}}));
    ASSERT_NE(waitFor(isResult), nullptr) << "the approved turn did not complete";
    EXPECT_TRUE(QFileInfo::exists(work.filePath(u"made-by-peer.txt"_qs)));
    events.clear();

    const int before = model.requestCount();
    model.script({{}, {}, true});
    ASSERT_TRUE(backend->send({AgentBackendCommand::SendMessage{u"take your time"_qs, {}, {}}}));
    ASSERT_TRUE(test::eventually([&] { return model.requestCount() > before; }, 60s));
    backend->interrupt();
    EXPECT_NE(waitFor(isResult), nullptr) << "the interrupted turn did not end";
    backend->terminate();
}
