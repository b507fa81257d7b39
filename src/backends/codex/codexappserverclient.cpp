#include "backends/codex/codexappserverclient.h"

#include "agent/runtime/agentbinaryresolver.h"
#include "backends/codex/codexappservertransport.h"

#include <QCoroFuture>
#include <QProcessEnvironment>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrune {

CodexAppServerClient::TransportFactory CodexAppServerClient::defaultTransportFactory()
{
    return [] { return CodexAppServerTransport::create(); };
}

QJsonObject CodexAppServerClient::initializeParams()
{
    return QJsonObject{
        {QStringLiteral("clientInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("kestrune")},
                     {QStringLiteral("title"), QStringLiteral("Kestrune")},
                     {QStringLiteral("version"), QStringLiteral("1.0.0")}}},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("experimentalApi"), true}}}};
}

CodexAppServerClient::CodexAppServerClient(std::shared_ptr<AgentBinaryResolver> binaryResolver,
                                           TransportFactory transportFactory,
                                           std::optional<QString> binaryPathOverride)
    : m_binaryResolver(std::move(binaryResolver))
    , m_transportFactory(std::move(transportFactory))
    , m_binaryPathOverride(std::move(binaryPathOverride))
{
}

std::expected<QString, CodexAppServerError> CodexAppServerClient::resolveExecutable() const
{
    if (m_binaryPathOverride)
        return *m_binaryPathOverride;
    if (m_binaryResolver) {
        if (std::optional<QString> path = m_binaryResolver->resolve(
                QStringLiteral("codex"), QProcessEnvironment::systemEnvironment()))
            return *path;
    }
    return std::unexpected(AgentError{AgentError::BinaryNotFound{}});
}

CodexRPCSendResult CodexAppServerClient::handshake(CodexAppServerTransporting &transport)
{
    if (const CodexRPCResult initialized =
            transport.request(QStringLiteral("initialize"), initializeParams());
        !initialized)
        return std::unexpected(initialized.error());
    return transport.notify(QStringLiteral("initialized"), QJsonObject());
}

CodexAppServerLaunch CodexAppServerClient::launch(const QString &executable,
                                                  const QString &workingDirectory)
{
    CodexAppServerLaunch launch;
    launch.binaryPath = executable;
    launch.workingDirectory = workingDirectory;
    return launch;
}

QCoro::Task<CodexRPCResult>
CodexAppServerClient::withCancellableSession(QString workingDirectory,
                                             Perform<QJsonObject> perform,
                                             std::stop_token stop) const
{
    return runCancellableSession(*this, std::move(workingDirectory), std::move(perform),
                                 std::move(stop));
}

QCoro::Task<CodexRPCResult>
CodexAppServerClient::runCancellableSession(CodexAppServerClient client, QString workingDirectory,
                                            Perform<QJsonObject> perform, std::stop_token stop)
{
    const auto executable = client.resolveExecutable();
    if (!executable)
        co_return std::unexpected(executable.error());
    const std::shared_ptr<CodexAppServerTransporting> transport = client.m_transportFactory();
    if (const auto started = transport->start(launch(*executable, workingDirectory), {});
        !started) {
        transport->terminate();
        co_return std::unexpected(CodexAppServerError(started.error()));
    }

    CodexRPCResult result;
    {
        // Runs at once when the caller is already stopped; a blocked request then ends.
        const std::stop_callback onStop(stop, [transport] { transport->terminate(); });
        QFuture<CodexRPCResult> work = QtConcurrent::run([transport, perform]() -> CodexRPCResult {
            if (const CodexRPCSendResult greeted = handshake(*transport); !greeted)
                return std::unexpected(greeted.error());
            return perform(*transport);
        });
        result = co_await work;
    }
    transport->terminate();
    if (!result && stop.stop_requested())
        co_return std::unexpected(CodexAppServerError(CodexAppServerError::Cancelled{}));
    co_return result;
}

std::expected<void, CodexAppServerError> CodexAppServerClient::launchImportTransport(
    const std::shared_ptr<CodexAppServerTransporting> &transport,
    const QString &workingDirectory) const
{
    const auto executable = resolveExecutable();
    if (!executable)
        return std::unexpected(executable.error());
    CodexAppServerHandlers handlers;
    handlers.onNotification = [](const QString &, const QJsonObject &) {};
    handlers.onTerminated = [](qint32) {};
    const std::weak_ptr<CodexAppServerTransporting> weak = transport;
    handlers.onRequest = [weak](const QString &token, const QString &, const QJsonObject &) {
        const auto self = weak.lock();
        if (!self)
            return;
        const QJsonObject decline{{QStringLiteral("decision"), QStringLiteral("decline")}};
        if (!self->respond(token, decline))
            self->terminate();
    };
    if (const auto started = transport->start(launch(*executable, workingDirectory),
                                              std::move(handlers));
        !started) {
        transport->terminate();
        return std::unexpected(started.error());
    }
    return {};
}

} // namespace kestrune
