#include "backends/codex/codexbackend.h"

#include "agent/kestrunetoolnames.h"
#include "agent/runtime/agentsignindescriptor.h"
#include "backends/codex/codexbackendinternal.h"
#include "backends/codex/codexbackendrequests.h"
#include "agent/agentjsonfields.h"
#include "chat/prompts.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonDocument>

namespace kestrune {

namespace F = AgentJSONFields;
using CodexBackendInternal::logger;

namespace {

QList<QJsonObject> objects(const QJsonValue &value)
{
    QList<QJsonObject> result;
    for (const QJsonValue &element : value.toArray())
        if (element.isObject())
            result.append(element.toObject());
    return result;
}

QJsonObject elicitationAnswer(const QString &action)
{
    return {{u"action"_qs, action}, {u"content"_qs, QJsonValue::Null}, {u"_meta"_qs, QJsonValue::Null}};
}

// Runs the session's tool and answers on the transport the call came in on.
QCoro::Task<void> runDynamicTool(std::weak_ptr<CodexBackend> weak, DynamicToolCallHandler handler,
                                 std::shared_ptr<CodexAppServerTransporting> transport, QString id,
                                 QString name, QString arguments)
{
    const DynamicToolCallResult result = co_await handler(std::move(name), std::move(arguments));
    if (weak.lock())
        CodexBackendRequests::respondDynamicTool(transport.get(), id, result);
}

} // namespace

QJsonObject CodexBackend::dynamicToolPayload(const DynamicToolSpec &spec)
{
    QJsonObject payload{{u"name"_qs, spec.name},
                        {u"description"_qs, spec.description},
                        {u"deferLoading"_qs, false}};
    QJsonParseError error;
    const QJsonDocument schema = QJsonDocument::fromJson(spec.inputSchemaJSON.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError)
        payload.insert(u"inputSchema"_qs,
                       schema.isObject() ? QJsonValue(schema.object()) : QJsonValue(schema.array()));
    return payload;
}

bool CodexBackend::isMultiSelectQuestion(const AgentJSONValue::Object &question)
{
    for (const QString &key : {u"multiSelect"_qs, u"allowMultiple"_qs})
        if (const auto flag = question.value(key).boolValue())
            return *flag;
    const QString text = question.value(u"question"_qs).stringValue().value_or(QString())
                             .trimmed()
                             .toLower();
    static const QStringList phrases{u"select all that apply"_qs, u"choose all that apply"_qs,
                                     u"select one or more"_qs,    u"choose one or more"_qs,
                                     u"multiple selections"_qs,   u"multiple choices"_qs};
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const QString &phrase) { return text.contains(phrase); });
}

QJsonObject CodexBackend::userInputResponse(const AgentJSONValue::Object &input,
                                            const QList<QJsonObject> &questions)
{
    const auto answers = input.value(u"answers"_qs).objectValue();
    QJsonObject result;
    if (!answers)
        return {{u"answers"_qs, result}};
    for (const QJsonObject &question : questions) {
        const auto id = F::string(question, u"id"_qs);
        if (!id)
            continue;
        const QString text = F::string(question, u"question"_qs).value_or(*id);
        const bool multi = isMultiSelectQuestion(AgentJSONValue::fromJsonObject(question));
        const AgentJSONValue given = answers->contains(text) ? answers->value(text)
                                                             : answers->value(*id);
        QStringList list;
        if (const auto array = given.arrayValue()) {
            for (const AgentJSONValue &element : *array)
                if (const QString item = element.stringValue().value_or(QString()).trimmed();
                    !item.isEmpty())
                    list.append(item);
        } else if (const auto string = given.stringValue()) {
            const QString trimmed = string->trimmed();
            if (trimmed.isEmpty())
                continue;
            if (multi) {
                for (const QString &piece : trimmed.split(u','))
                    if (!piece.trimmed().isEmpty())
                        list.append(piece.trimmed());
            } else {
                list.append(trimmed);
            }
        }
        if (list.isEmpty())
            continue;
        result.insert(*id, QJsonObject{{u"answers"_qs, QJsonArray::fromStringList(list)}});
    }
    return {{u"answers"_qs, result}};
}

void CodexBackend::handleRequest(const QString &id, const QString &method,
                                 const QJsonObject &params, quint64 generation)
{
    std::shared_ptr<CodexAppServerEventMapper> mapper;
    Transport transport;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return;
        mapper = m_mapper;
        transport = m_transport;
        if (method == u"item/commandExecution/requestApproval")
            m_requestContexts.insert(id, {RequestContext::CommandApproval{}});
        else if (method == u"item/fileChange/requestApproval")
            m_requestContexts.insert(id, {RequestContext::FileChangeApproval{}});
        else if (method == u"item/permissions/requestApproval")
            m_requestContexts.insert(id, {RequestContext::PermissionsApproval{params}});
        else if (method == u"item/tool/requestUserInput")
            m_requestContexts.insert(
                id, {RequestContext::UserInput{objects(params.value(u"questions"_qs))}});
    }
    if (method == u"item/tool/call") {
        handleDynamicToolCall(id, params);
        return;
    }
    if (method == u"mcpServer/elicitation/request") {
        handleElicitation(id, params, generation);
        return;
    }
    const std::optional<AgentStreamEvent> event = mapper ? mapper->mapRequest(id, method, params)
                                                         : std::nullopt;
    if (event) {
        yield(*event);
        return;
    }
    // Nobody will answer a request nobody understood, and the server would wait for ever.
    logger().warning(u"answering the unknown Codex server request "_qs + method
                     + u" with method not found"_qs);
    if (transport)
        (void)transport->respondError(id, -32601, u"Method not found: "_qs + method);
}

void CodexBackend::handleDynamicToolCall(const QString &id, const QJsonObject &params)
{
    Transport transport;
    DynamicToolCallHandler handler;
    {
        std::lock_guard lock(m_stateLock);
        transport = m_transport;
        if (m_configuration)
            handler = m_configuration->dynamicToolCallHandler;
    }
    const auto tool = F::string(params, u"tool"_qs);
    if (!transport || !handler || !tool) {
        CodexBackendRequests::respondDynamicTool(transport.get(), id,
                                                 {false, Prompts::dynamicToolCallUnavailable()});
        return;
    }
    const QJsonValue arguments = params.value(u"arguments"_qs);
    const QString argumentsText
        = arguments.isObject()
              ? QString::fromUtf8(QJsonDocument(arguments.toObject()).toJson(QJsonDocument::Compact))
          : arguments.isArray()
              ? QString::fromUtf8(QJsonDocument(arguments.toArray()).toJson(QJsonDocument::Compact))
              : u"{}"_qs;
    // The handler is the session's coroutine: it starts on the application's thread, whose event
    // loop resumes it, and answers whenever it is done (the task detaches).
    const auto run = [weak = weak_from_this(), handler, transport, id, tool = *tool, argumentsText] {
        auto task = runDynamicTool(weak, handler, transport, id, tool, argumentsText);
        Q_UNUSED(task);
    };
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, run, Qt::QueuedConnection);
    else
        run();
}

void CodexBackend::handleElicitation(const QString &id, const QJsonObject &params,
                                     quint64 generation)
{
    Transport transport;
    std::optional<QString> rootThreadID;
    bool hasMCPServer = false;
    bool unattended = false;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return;
        transport = m_transport;
        rootThreadID = m_threadID;
        hasMCPServer = m_configuration && m_configuration->mcpServerURL
                       && !m_configuration->mcpServerURL->trimmed().isEmpty();
        unattended = m_configuration
                     && m_configuration->executionPolicy == AgentExecutionPolicy::unattended;
    }
    const auto approvalError = [&](const QString &message) {
        emitAsyncError(CodexBackendInternal::streamError(message, u"mcp_approval_error"_qs),
                       generation);
    };
    if (CodexBackendRequests::isTrustedKestruneMCPToolApproval(params, rootThreadID, hasMCPServer)) {
        if (!transport)
            approvalError(u"Codex MCP approval response transport unavailable"_qs);
        else if (const auto sent = transport->respond(id, elicitationAnswer(u"accept"_qs)); !sent)
            approvalError(sent.error().errorDescription());
        return;
    }
    // Any other elicitation is declined at once: nothing in the chat can answer it, and the
    // server would otherwise hold the turn for ever.
    if (transport) {
        if (const auto sent = transport->respond(id, elicitationAnswer(u"decline"_qs)); !sent)
            approvalError(unattended ? u"Unable to decline unattended MCP input"_qs
                                     : u"Unable to decline untrusted MCP input"_qs);
    }
    if (unattended) {
        AgentStreamEvent::UserInputRequest request;
        request.requestID = id;
        request.toolUseID = id;
        yield(AgentStreamEvent{request});
    } else {
        logger().warning(u"declined an untrusted MCP elicitation from the Codex app-server"_qs);
    }
}

std::expected<void, AgentError> CodexBackend::send(AgentBackendCommand command)
{
    using Command = AgentBackendCommand;
    if (const auto *message = std::get_if<Command::SendMessage>(&command.value))
        return sendMessage(message->text, message->attachments);
    if (const auto *next = std::get_if<Command::SendMessageNext>(&command.value))
        return sendMessage(next->text, next->attachments);
    if (const auto *answer = std::get_if<Command::RespondToPermission>(&command.value))
        return respondToRequest(answer->requestID, answer->allowed, answer->input);
    if (const auto *mode = std::get_if<Command::SetPermissionMode>(&command.value)) {
        updatePermissionMode(mode->mode);
        return {};
    }
    if (const auto *update = std::get_if<Command::UpdateConfiguration>(&command.value)) {
        // Takes effect with the next turn and the next thread start or resume.
        std::lock_guard lock(m_stateLock);
        m_configuration = update->configuration;
        m_currentPermissionMode
            = update->configuration.permissionMode.value_or(QStringLiteral("default"));
        if (m_currentPermissionMode != u"plan")
            m_lastNonPlanPermissionMode = m_currentPermissionMode;
    }
    return {};
}

void CodexBackend::updatePermissionMode(const QString &mode)
{
    bool leftPlan = false;
    {
        std::lock_guard lock(m_stateLock);
        const bool wasPlan = m_currentPermissionMode == u"plan";
        m_currentPermissionMode = mode;
        if (mode != u"plan") {
            m_lastNonPlanPermissionMode = mode;
            leftPlan = wasPlan;
        }
    }
    if (leftPlan)
        yield(AgentStreamEvent{AgentStreamEvent::PlanModeExited{}});
}

std::expected<void, AgentError> CodexBackend::respondToRequest(const QString &requestID,
                                                               bool allowed,
                                                               const AgentJSONValue::Object &input)
{
    Transport transport;
    std::optional<RequestContext> context;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_transport)
            return std::unexpected(AgentError{AgentError::SessionNotStarted{}});
        transport = m_transport;
        if (m_requestContexts.contains(requestID))
            context = m_requestContexts.take(requestID);
    }
    if (!context) {
        logger().warning(u"respondToRequest: no tracked context for request "_qs + requestID
                         + u"; ignoring"_qs);
        return {};
    }
    QJsonObject result;
    if (const auto *permissions = std::get_if<RequestContext::PermissionsApproval>(&context->value))
        result = {{u"permissions"_qs,
                   allowed ? F::object(permissions->params, u"permissions"_qs).value_or(QJsonObject())
                           : QJsonObject()}};
    else if (const auto *question = std::get_if<RequestContext::UserInput>(&context->value))
        result = userInputResponse(input, question->questions);
    else
        result = {{u"decision"_qs, allowed ? u"accept"_qs : u"decline"_qs}};
    if (const auto sent = transport->respond(requestID, result); !sent) {
        if (const AgentError *error = sent.error().get<AgentError>())
            return std::unexpected(*error);
        return std::unexpected(AgentError{AgentError::ProcessNotRunning{}});
    }
    return {};
}

PermissionAction
CodexBackend::classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &request)
{
    PermissionAction action;
    if (KestruneToolNames::contains(request.toolName)) {
        action.kind = PermissionAction::Kind::autoApprove;
        return action;
    }
    if (request.toolName != u"request_user_input") {
        action.kind = PermissionAction::Kind::presentToUser;
        return action;
    }
    action.kind = PermissionAction::Kind::userInput;
    action.rawInput = request.input;
    if (const auto questions = request.input.value(u"questions"_qs).arrayValue()) {
        for (const AgentJSONValue &element : *questions) {
            const auto object = element.objectValue();
            const auto text = object ? object->value(u"question"_qs).stringValue() : std::nullopt;
            if (!text)
                continue;
            AgentStreamEvent::StructuredQuestion question;
            question.question = *text;
            question.header = object->value(u"header"_qs).stringValue();
            for (const AgentJSONValue &option :
                 object->value(u"options"_qs).arrayValue().value_or(AgentJSONValue::Array()))
                if (const auto optionObject = option.objectValue())
                    if (const auto label = optionObject->value(u"label"_qs).stringValue())
                        question.options.append(
                            {*label,
                             optionObject->value(u"description"_qs).stringValue().value_or(QString())});
            question.multiSelect = isMultiSelectQuestion(*object);
            action.questions.append(question);
        }
    } else {
        AgentStreamEvent::StructuredQuestion question;
        question.question = request.input.value(u"question"_qs).stringValue().value_or(
            u"The agent has a question for you."_qs);
        action.questions.append(question);
    }
    return action;
}

SessionError::Kind CodexBackend::classifyError(const AgentStreamEvent::StreamError &error)
{
    if (error.code == u"rate_limit"_qs)
        return SessionError::Kind::rateLimit;
    if (error.code == u"turn_error"_qs)
        return SessionError::Kind::turnError;
    return AgentSignInErrorSignature::indicatesSignedOut(error.message)
               ? SessionError::Kind::signInRequired
               : SessionError::Kind::fatal;
}

} // namespace kestrune
