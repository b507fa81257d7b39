#pragma once

#include "agent/agentjsonvalue.h"
#include "backends/codex/codexappserverclient.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <stop_token>

namespace kestrune {

// Keeps one app-server open across the requests of one import run, so listing and loading
// many threads costs one launch. One request at a time (a second one fails at once with
// busySession); inbound messages are capped at 64 MiB and the transcript records no payloads;
// every server request is declined. Any failure or stop ends the session, and the next request
// starts a new one.
//
// Lives on its owner's thread, where request() runs; the blocking launch, handshake and
// request run on pool threads while it waits. Destroying it stops what it started.
class CodexImportBatchClient : public QObject
{
public:
    static constexpr qint64 maximumInboundMessageBytes = 64 * 1024 * 1024;

    explicit CodexImportBatchClient(CodexAppServerClient client, QObject *parent = nullptr);
    ~CodexImportBatchClient() override;

    QCoro::Task<CodexRPCResult> request(QString method, AgentJSONValue::Object params,
                                        QString workingDirectory, std::stop_token stop = {});
    // Ends the session; a request in flight on it fails. Safe to call repeatedly.
    void finish();

private:
    class Startup;

    CodexAppServerError failed(const CodexAppServerError &error, const std::stop_token &stop);

    CodexAppServerClient m_client;
    std::shared_ptr<CodexAppServerTransporting> m_transport;
    std::shared_ptr<Startup> m_startup;
    bool m_busy = false;
    quint64 m_generation = 0;
};

} // namespace kestrune
