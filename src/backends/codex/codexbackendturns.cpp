#include "backends/codex/codexbackend.h"

#include "agent/pathtext.h"
#include "backends/codex/codexbackendinternal.h"
#include "backends/codex/codexbackendrequests.h"
#include "agent/agentjsonfields.h"
#include "chat/prompts.h"

#include <QDir>

namespace kestrune {

namespace F = AgentJSONFields;
using CodexBackendInternal::logger;

namespace {

bool isImageAttachment(const AgentAttachment &attachment)
{
    static const QSet<QString> extensions{u"png"_qs, u"jpg"_qs,  u"jpeg"_qs, u"gif"_qs, u"webp"_qs,
                                          u"bmp"_qs, u"heic"_qs, u"heif"_qs, u"tiff"_qs};
    return extensions.contains(PathText::pathExtension(attachment.storedURL).toLower());
}

} // namespace

bool CodexBackend::isCompactionCommand(const QString &text,
                                       const QList<AgentAttachment> &attachments) const
{
    return attachments.isEmpty() && text.trimmed().toLower() == u"/compact";
}

QJsonArray CodexBackend::turnInput(const QString &text, const QList<AgentAttachment> &attachments)
{
    QStringList otherPaths;
    QJsonArray images;
    for (const AgentAttachment &attachment : attachments) {
        if (isImageAttachment(attachment))
            images.append(QJsonObject{{u"type"_qs, u"localImage"_qs},
                                      {u"path"_qs, attachment.storedURL}});
        else
            otherPaths.append(attachment.storedURL);
    }
    const QString message = otherPaths.isEmpty()
                                ? text
                                : Prompts::attachmentPaths(otherPaths.join(u'\n'), text);
    QJsonArray input{QJsonObject{{u"type"_qs, u"text"_qs},
                                 {u"text"_qs, message},
                                 {u"text_elements"_qs, QJsonArray()}}};
    for (const QJsonValue &image : images)
        input.append(image);
    return input;
}

QJsonObject CodexBackend::sandboxPolicy(const QString &permissionMode,
                                        const AgentBackendConfiguration &configuration)
{
    if (permissionMode == u"plan")
        return {{u"type"_qs, u"readOnly"_qs},
                {u"access"_qs, QJsonObject{{u"type"_qs, u"fullAccess"_qs}}},
                {u"networkAccess"_qs, false}};
    if (permissionMode == u"bypassPermissions")
        return {{u"type"_qs, u"dangerFullAccess"_qs}};
    QStringList roots = QStringList{configuration.workingDirectory}
                        + configuration.additionalDirectories;
    roots.sort();
    return {{u"type"_qs, u"workspaceWrite"_qs},
            {u"writableRoots"_qs, QJsonArray::fromStringList(roots)},
            {u"readOnlyAccess"_qs, QJsonObject{{u"type"_qs, u"fullAccess"_qs}}},
            {u"networkAccess"_qs, false}};
}

QJsonObject CodexBackend::turnParams(const QJsonArray &input) const
{
    std::lock_guard lock(m_stateLock);
    if (!m_threadID || !m_configuration)
        return {};
    QJsonObject params{
        {u"threadId"_qs, *m_threadID},
        {u"input"_qs, input},
        {u"summary"_qs, u"auto"_qs},
        {u"sandboxPolicy"_qs, sandboxPolicy(m_currentPermissionMode, *m_configuration)},
        {u"approvalPolicy"_qs, CodexBackendInternal::approvalPolicy(m_currentPermissionMode)},
    };
    if (m_configuration->model)
        params.insert(u"model"_qs, *m_configuration->model);
    if (m_configuration->effort)
        params.insert(u"effort"_qs, *m_configuration->effort);
    return params;
}

void CodexBackend::enqueueTurnWork(std::function<void(CodexBackend &)> work)
{
    m_turnRequestQueue->enqueue([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock())
            work(*self);
    });
}

std::expected<void, AgentError> CodexBackend::sendMessage(const QString &text,
                                                          const QList<AgentAttachment> &attachments)
{
    Transport transport;
    QString threadID;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_transport || !m_threadID)
            return std::unexpected(AgentError{AgentError::SessionNotStarted{}});
        transport = m_transport;
        threadID = *m_threadID;
    }
    if (isCompactionCommand(text, attachments)) {
        enqueueTurnWork([threadID, transport](CodexBackend &self) {
            self.startThreadCompaction(threadID, transport);
        });
        return {};
    }
    const QJsonArray input = turnInput(text, attachments);
    bool inPlan = false;
    {
        std::lock_guard lock(m_stateLock);
        if (m_activeTurnID) {
            const QString expected = *m_activeTurnID;
            enqueueTurnWork([input, threadID, expected, transport](CodexBackend &self) {
                self.sendSteerRequest(input, threadID, expected, transport, false);
            });
            return {};
        }
        if (m_pendingTurnStart) {
            m_queuedSteerInputs.append(input);
            return {};
        }
        m_pendingTurnStart = true;
        inPlan = m_currentPermissionMode == u"plan";
    }
    if (inPlan)
        yield(AgentStreamEvent{AgentStreamEvent::PlanModeEntered{}});
    const QJsonObject params = turnParams(input);
    enqueueTurnWork([params, transport](CodexBackend &self) { self.startTurn(params, transport); });
    return {};
}

void CodexBackend::startTurn(const QJsonObject &params, const Transport &transport)
{
    const CodexRPCResult response = transport->request(u"turn/start"_qs, params);
    if (!response) {
        {
            std::lock_guard lock(m_stateLock);
            m_pendingTurnStart = false;
            m_queuedSteerInputs.clear();
        }
        yield(AgentStreamEvent{CodexBackendRequests::turnError(response.error())});
        return;
    }
    const auto turnID = F::object(*response, u"turn"_qs).and_then([](const QJsonObject &turn) {
        return F::string(turn, u"id"_qs);
    });
    QList<QJsonArray> queued;
    std::optional<QString> active;
    std::optional<QString> threadID;
    {
        std::lock_guard lock(m_stateLock);
        // A "turn/started" notification may have set the turn already; it wins.
        if (!m_activeTurnID)
            m_activeTurnID = turnID;
        m_pendingTurnStart = false;
        queued = std::exchange(m_queuedSteerInputs, {});
        active = m_activeTurnID;
        threadID = m_threadID;
    }
    if (!active || !threadID)
        return;
    for (const QJsonArray &input : queued)
        sendSteerRequest(input, *threadID, *active, transport, false);
}

void CodexBackend::sendSteerRequest(const QJsonArray &input, const QString &threadID,
                                    const QString &expectedTurnID, const Transport &transport,
                                    bool hasRetriedAfterTurnMismatch)
{
    const QJsonObject params{
        {u"threadId"_qs, threadID}, {u"expectedTurnId"_qs, expectedTurnID}, {u"input"_qs, input}};
    const CodexRPCResult response = transport->request(u"turn/steer"_qs, params);
    if (response)
        return;
    if (CodexBackendRequests::isNoActiveTurnRejection(response.error())) {
        logger().warning(u"turn/steer found no active turn (turn already finished); starting a "
                         u"fresh turn so the message still lands"_qs);
        bool inPlan = false;
        {
            std::lock_guard lock(m_stateLock);
            m_activeTurnID.reset();
            m_pendingTurnStart = true;
            inPlan = m_currentPermissionMode == u"plan";
        }
        if (inPlan)
            yield(AgentStreamEvent{AgentStreamEvent::PlanModeEntered{}});
        startTurn(turnParams(input), transport);
        return;
    }
    const auto found = CodexBackendRequests::activeTurnID(response.error());
    if (!hasRetriedAfterTurnMismatch && found && *found != expectedTurnID) {
        {
            std::lock_guard lock(m_stateLock);
            m_activeTurnID = found;
        }
        logger().warning(u"turn/steer expectedTurnId "_qs + expectedTurnID
                         + u" was stale; adopting active turn "_qs + *found + u" and retrying"_qs);
        sendSteerRequest(input, threadID, *found, transport, true);
        return;
    }
    yield(AgentStreamEvent{CodexBackendRequests::turnError(response.error())});
}

void CodexBackend::startThreadCompaction(const QString &threadID, const Transport &transport)
{
    yield(AgentStreamEvent{AgentStreamEvent::ContextCompactionStarted{}});
    const CodexRPCResult response
        = transport->request(u"thread/compact/start"_qs, QJsonObject{{u"threadId"_qs, threadID}});
    if (!response)
        yield(AgentStreamEvent{CodexBackendRequests::turnError(response.error())});
}

void CodexBackend::interrupt()
{
    bool pendingStart = false;
    {
        std::lock_guard lock(m_stateLock);
        if (m_activeTurnID && m_threadID && m_transport) {
            enqueueTurnWork([threadID = *m_threadID, turnID = *m_activeTurnID,
                             transport = m_transport,
                             generation = m_transportGeneration](CodexBackend &self) {
                self.interruptTurn(threadID, turnID, transport, generation, false);
            });
            return;
        }
        pendingStart = m_pendingTurnStart;
    }
    // A turn start in flight has no turn id to interrupt yet: stop the whole app-server.
    if (pendingStart)
        terminate();
}

void CodexBackend::interruptTurn(const QString &threadID, const QString &expectedTurnID,
                                 const Transport &transport, quint64 generation,
                                 bool hasRetriedAfterTurnMismatch)
{
    if (!isCurrent(generation))
        return;
    const CodexRPCResult response = transport->request(
        u"turn/interrupt"_qs, QJsonObject{{u"threadId"_qs, threadID}, {u"turnId"_qs, expectedTurnID}});
    if (response)
        return;
    if (CodexBackendRequests::isNoActiveTurnRejection(response.error())) {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration == generation && m_activeTurnID == expectedTurnID)
            m_activeTurnID.reset();
        return;
    }
    const auto found = CodexBackendRequests::activeTurnID(response.error());
    if (!hasRetriedAfterTurnMismatch && found && *found != expectedTurnID) {
        {
            std::lock_guard lock(m_stateLock);
            if (m_transportGeneration != generation || !m_activeTurnID)
                return;
            m_activeTurnID = found;
        }
        logger().warning(u"turn/interrupt turnId "_qs + expectedTurnID
                         + u" was stale; adopting active root turn "_qs + *found
                         + u" and retrying"_qs);
        interruptTurn(threadID, *found, transport, generation, true);
        return;
    }
    AgentEventStream stream;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration == generation && m_activeTurnID)
            stream = m_eventContinuation;
    }
    if (stream)
        stream->send(AgentStreamEvent{CodexBackendRequests::turnError(response.error())});
}

void CodexBackend::processNotification(const QString &method, const QJsonObject &params,
                                       quint64 generation)
{
    std::shared_ptr<CodexAppServerEventMapper> mapper;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return;
        const auto threadID = F::string(params, u"threadId"_qs);
        if (threadID && m_threadID && *threadID != *m_threadID) {
            // A subagent's thread: only its lifecycle reaches the session.
            reportSubagentLifecycle(method, params, *threadID);
            return;
        }
        if (method == u"turn/started") {
            if (const auto turnID = F::object(params, u"turn"_qs).and_then(
                    [](const QJsonObject &turn) { return F::string(turn, u"id"_qs); }))
                m_activeTurnID = turnID;
        } else if (method == u"turn/completed") {
            m_activeTurnID.reset();
            m_recoveryAttempts = 0;
        }
        if (!m_eventContinuation)
            return;
        mapper = m_mapper;
    }
    // The mapper is only ever called from the transport's reading thread, one call at a time.
    const bool activity
        = CodexAppServerEventMapper::turnActivityNotificationMethods().contains(method)
          && !mapper->shouldIgnoreEventAfterCompletedTurn(params);
    const QList<AgentStreamEvent> events = mapper->mapNotification(method, params);
    AgentEventStream stream;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return;
        stream = m_eventContinuation;
    }
    if (!stream)
        return;
    if (activity)
        stream->send(AgentStreamEvent{AgentStreamEvent::TurnActivityStarted{}});
    for (const AgentStreamEvent &event : events)
        stream->send(event);
}

void CodexBackend::emitAsyncError(const AgentStreamEvent::StreamError &error,
                                  std::optional<quint64> generation)
{
    AgentEventStream stream;
    {
        std::lock_guard lock(m_stateLock);
        if (!generation || *generation == m_transportGeneration)
            stream = m_eventContinuation;
    }
    if (stream)
        stream->send(AgentStreamEvent{error});
}

} // namespace kestrune
