// ACPBackend's permission requests: the agent's session/request_permission as an event for the
// session, and the user's answer (or a cancellation) back to the agent.
#include "backends/acp/acpbackend.h"

#include "backends/acp/acpbackendinternal.h"
#include "agent/agentjsonfields.h"
#include "mcp/mcpserver.h"

#include <QUuid>

namespace kestrune {

using namespace ACPBackendInternal;
namespace Fields = AgentJSONFields;

namespace {

// Kinds of calls that act on the machine: never taken for one of the app's own tools.
bool actsOnMachine(const std::optional<QString> &kind)
{
    if (!kind)
        return false;
    const QString lowered = kind->toLower();
    return lowered == u"execute" || lowered == u"terminal" || lowered == u"edit"
        || lowered == u"delete" || lowered == u"move";
}

// The app's own tool a call names exactly in its raw input: the tool-name fields or a
// code-mode script that calls that one tool. A title is free text and identifies nothing.
std::optional<QString> identifiedAppTool(const std::optional<QJsonObject> &rawInput)
{
    if (!rawInput)
        return std::nullopt;
    for (const char16_t *key : {u"toolName", u"_toolName"}) {
        const std::optional<QString> name = Fields::string(*rawInput, QString::fromUtf16(key));
        if (name && MCPServer::isKestruneToolName(*name))
            return name;
    }
    return ACPEventMapper::codeModeKestruneToolName(rawInput);
}

// The id of the first offered option whose kind is `kind`, else of the first whose kind begins
// with `prefix` and is not a lasting grant; options without an id are passed over.
std::optional<QString> chooseOption(const QJsonArray &options, const QString &kind,
                                    const QString &prefix)
{
    const auto find = [&](const auto &matches) -> std::optional<QString> {
        for (const QJsonValue &value : options) {
            const QJsonObject option = value.toObject();
            const std::optional<QString> optionKind = Fields::string(option, QStringLiteral("kind"));
            const std::optional<QString> id = Fields::string(option, QStringLiteral("optionId"));
            if (optionKind && id && matches(*optionKind))
                return id;
        }
        return std::nullopt;
    };
    if (auto exact = find([&](const QString &k) { return k == kind; }))
        return exact;
    return find([&](const QString &k) {
        return k.startsWith(prefix) && !k.contains(QStringLiteral("always"), Qt::CaseInsensitive);
    });
}

QJsonObject permissionAnswer(qint64 id, const QJsonObject &outcome)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("result"), QJsonObject{{QStringLiteral("outcome"), outcome}}}};
}

const QJsonObject cancelledOutcome{{QStringLiteral("outcome"), QStringLiteral("cancelled")}};

} // namespace

void ACPBackend::handlePermissionRequest(qint64 id, const QJsonObject &params)
{
    const QJsonObject toolCall
        = Fields::object(params, QStringLiteral("toolCall")).value_or(QJsonObject{});
    const QString toolCallID = Fields::string(toolCall, QStringLiteral("toolCallId"))
                                   .value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString title = Fields::string(toolCall, QStringLiteral("title")).value_or(QStringLiteral("Tool"));
    const std::optional<QString> kind = Fields::string(toolCall, QStringLiteral("kind"));
    std::optional<QJsonObject> rawInput = Fields::object(toolCall, QStringLiteral("rawInput"));
    if (!rawInput) {
        std::lock_guard lock(m_lock);
        rawInput = m_mapper.rawInput(toolCallID);
    }

    const std::optional<QString> appTool
        = actsOnMachine(kind) ? std::nullopt : identifiedAppTool(rawInput);
    const QString toolName
        = appTool.value_or(ACPEventMapper::permissionToolIdentity(kind).value_or(title));

    AgentJSONValue::Object input
        = rawInput ? AgentJSONValue::fromJsonObject(*rawInput) : AgentJSONValue::Object{};
    if (!input.contains(QStringLiteral("file_path")) && !input.contains(QStringLiteral("path"))) {
        std::optional<QString> path;
        const QJsonValue locations = toolCall.value(QStringLiteral("locations"));
        for (const QJsonValue &location : locations.toArray()) {
            if ((path = Fields::string(location.toObject(), QStringLiteral("path"))))
                break;
        }
        if (!path && title.startsWith(u'/'))
            path = title;
        if (path)
            input.insert(QStringLiteral("file_path"), AgentJSONValue::string(*path));
    }
    if (toolName == u"Bash" && !input.contains(QStringLiteral("command"))) {
        const QString sourceKey = input.contains(QStringLiteral("cmd")) ? QStringLiteral("cmd")
                                                                        : QStringLiteral("command_line");
        const std::optional<QString> command
            = input.contains(sourceKey) ? input.value(sourceKey).stringValue() : std::nullopt;
        if (command) {
            input.insert(QStringLiteral("command"), AgentJSONValue::string(*command));
        } else if (!title.isEmpty()) {
            input.insert(QStringLiteral("command"), AgentJSONValue::string(title));
            input.insert(QStringLiteral("kestrune_command_is_inferred"), AgentJSONValue::boolean(true));
        }
    }

    const QJsonArray offered = params.value(QStringLiteral("options")).toArray();
    QJsonArray options;
    for (const QJsonValue &option : offered) {
        if (option.isObject())
            options.append(option);
    }
    const QString requestID = QString::number(id);
    {
        std::lock_guard lock(m_lock);
        m_pendingPermissionOptions.insert(id, options);
        if (appTool)
            m_appToolPermissionRequestIDs.insert(requestID);
        else
            m_appToolPermissionRequestIDs.remove(requestID);
    }

    AgentStreamEvent::PermissionRequest request;
    request.requestID = requestID;
    request.toolUseID = toolCallID;
    request.toolName = toolName;
    request.input = input;
    if (title != toolName && toolName != u"Bash")
        request.description = title;
    yield(AgentStreamEvent{request});
}

std::expected<void, AgentError> ACPBackend::respondToPermission(const QString &requestID, bool allowed)
{
    bool parsed = false;
    const qint64 id = requestID.toLongLong(&parsed);
    if (!parsed)
        return {};
    std::optional<QJsonArray> options;
    {
        std::lock_guard lock(m_lock);
        if (m_pendingPermissionOptions.contains(id))
            options = m_pendingPermissionOptions.take(id);
        m_appToolPermissionRequestIDs.remove(requestID);
        if (options && !allowed)
            m_permissionDeniedInTurn = true;
    }
    // Unknown, already answered or cancelled: the agent is owed nothing more.
    if (!options)
        return {};
    // The narrowest grant that matches the user's answer; a lasting one only when the user
    // chose it, which the session's answer cannot say yet. Without a fitting option the call
    // is refused as cancelled rather than answered with an option that was never offered.
    const std::optional<QString> optionID
        = allowed ? chooseOption(*options, QStringLiteral("allow_once"), QStringLiteral("allow"))
                  : chooseOption(*options, QStringLiteral("reject_once"), QStringLiteral("reject"));
    const QJsonObject outcome
        = optionID ? QJsonObject{{QStringLiteral("outcome"), QStringLiteral("selected")},
                                 {QStringLiteral("optionId"), *optionID}}
                   : cancelledOutcome;
    return sendOnTransport(permissionAnswer(id, outcome));
}

void ACPBackend::cancelPendingPermissionRequests()
{
    QList<qint64> ids;
    {
        std::lock_guard lock(m_lock);
        ids = m_pendingPermissionOptions.keys();
        m_pendingPermissionOptions.clear();
        m_appToolPermissionRequestIDs.clear();
    }
    for (const qint64 id : ids)
        (void)sendOnTransport(permissionAnswer(id, cancelledOutcome)); // the agent may be gone
}

} // namespace kestrune
