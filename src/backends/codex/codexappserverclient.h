#pragma once

#include "backends/codex/codexappservertransporting.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

class AgentBinaryResolver;

// Short app-server sessions for everything that is not a chat (the model list, history reads,
// thread import): finds the `codex` executable, makes a fresh transport, launches it,
// performs the handshake, runs the caller's work and always terminates the child afterwards.
// A value; copies share the resolver and the factory. Any thread.
class CodexAppServerClient
{
public:
    using TransportFactory = std::function<std::shared_ptr<CodexAppServerTransporting>()>;
    template<typename T>
    using Perform = std::function<std::expected<T, CodexAppServerError>(
        CodexAppServerTransporting &transport)>;

    // The real transport with no extra environment, tracking on and no background monitor.
    static TransportFactory defaultTransportFactory();
    // The "initialize" request's parameters.
    static QJsonObject initializeParams();

    explicit CodexAppServerClient(std::shared_ptr<AgentBinaryResolver> binaryResolver,
                                  TransportFactory transportFactory = defaultTransportFactory(),
                                  std::optional<QString> binaryPathOverride = std::nullopt);

    const TransportFactory &transportFactory() const { return m_transportFactory; }

    // The override, else "codex" in the tool search folders; binaryNotFound without either.
    std::expected<QString, CodexAppServerError> resolveExecutable() const;
    // "initialize", then "initialized".
    static CodexRPCSendResult handshake(CodexAppServerTransporting &transport);

    // Blocks the calling thread (never the GUI thread) for the whole session. Server requests
    // are never answered in such a session.
    template<typename T>
    std::expected<T, CodexAppServerError> withSession(const QString &workingDirectory,
                                                      const Perform<T> &perform) const
    {
        const auto executable = resolveExecutable();
        if (!executable)
            return std::unexpected(executable.error());
        const std::shared_ptr<CodexAppServerTransporting> transport = m_transportFactory();
        if (const auto started = transport->start(launch(*executable, workingDirectory), {});
            !started)
            return std::unexpected(started.error());
        std::expected<T, CodexAppServerError> result = std::unexpected(CodexAppServerError(
            CodexAppServerError::Cancelled{}));
        if (const CodexRPCSendResult greeted = handshake(*transport); !greeted)
            result = std::unexpected(greeted.error());
        else
            result = perform(*transport);
        transport->terminate();
        return result;
    }

    // The same without blocking: the handshake and `perform` run on a pool thread while the
    // caller is suspended. A stop terminates the child at once; the call then ends with
    // Cancelled rather than with the failure the termination caused.
    QCoro::Task<CodexRPCResult> withCancellableSession(QString workingDirectory,
                                                       Perform<QJsonObject> perform,
                                                       std::stop_token stop = {}) const;

    // Starts `transport` for an import run: every server request is declined, and a transport
    // that cannot send the answer is terminated. Terminates it when the start fails.
    std::expected<void, CodexAppServerError>
    launchImportTransport(const std::shared_ptr<CodexAppServerTransporting> &transport,
                          const QString &workingDirectory) const;

private:
    static CodexAppServerLaunch launch(const QString &executable, const QString &workingDirectory);
    static QCoro::Task<CodexRPCResult> runCancellableSession(CodexAppServerClient client,
                                                             QString workingDirectory,
                                                             Perform<QJsonObject> perform,
                                                             std::stop_token stop);

    std::shared_ptr<AgentBinaryResolver> m_binaryResolver;
    TransportFactory m_transportFactory;
    std::optional<QString> m_binaryPathOverride;
};

} // namespace kestrune
