// The decoders of "system" lines: session start, status changes, compaction, background tasks
// and API retries.
#include "backends/claude/agentstreamparser.h"

#include "agent/claudesessionerrorcodemapping.h"
#include "agent/agentjsonfields.h"

namespace kestrune {

namespace Fields = AgentJSONFields;
using Event = AgentStreamEvent;

const QSet<QString> &AgentStreamParser::terminalTaskStatuses()
{
    static const QSet<QString> statuses{
        QStringLiteral("completed"), QStringLiteral("failed"),  QStringLiteral("cancelled"),
        QStringLiteral("canceled"),  QStringLiteral("error"),   QStringLiteral("stopped"),
        QStringLiteral("aborted"),   QStringLiteral("timeout")};
    return statuses;
}

// The text before the last "[" of a model name that ends in a bracketed suffix.
static QString withoutBracketSuffix(const QString &model)
{
    const qsizetype bracket = model.lastIndexOf(u'[');
    return bracket >= 0 && model.endsWith(u']') ? model.left(bracket) : model;
}

AgentStreamParser::MCPServers AgentStreamParser::parseMCPServers(const QJsonValue &value)
{
    MCPServers servers;
    if (const std::optional<QStringList> names = Fields::stringArray(value)) {
        servers.names = *names;
        return servers;
    }
    if (!value.isArray())
        return servers;
    const QJsonArray elements = value.toArray();
    for (const QJsonValue &element : elements) {
        if (!element.isObject())
            return {};
    }
    for (const QJsonValue &element : elements) {
        const QJsonObject server = element.toObject();
        const std::optional<QString> name = Fields::nonEmptyString(server, QStringLiteral("name"));
        if (!name)
            continue;
        servers.names.append(*name);
        if (const std::optional<QString> status
            = Fields::nonEmptyString(server, QStringLiteral("status")))
            servers.statuses.insert(*name, *status);
    }
    return servers;
}

static Event systemInit(const QJsonObject &line)
{
    Event::SystemInit init;
    init.sessionID = Fields::string(line, QStringLiteral("session_id"));
    if (const std::optional<QString> model = Fields::string(line, QStringLiteral("model")))
        init.model = withoutBracketSuffix(*model);
    init.tools = Fields::stringArray(line.value(QStringLiteral("tools"))).value_or(QStringList());
    AgentStreamParser::MCPServers servers
        = AgentStreamParser::parseMCPServers(line.value(QStringLiteral("mcp_servers")));
    init.mcpServers = std::move(servers.names);
    init.mcpServerStatuses = std::move(servers.statuses);
    init.slashCommands
        = Fields::stringArray(line.value(QStringLiteral("slash_commands"))).value_or(QStringList());
    init.permissionMode = Fields::string(line, QStringLiteral("permissionMode"));
    init.cliVersion = Fields::string(line, QStringLiteral("claude_code_version"));
    return Event{std::move(init)};
}

static AgentBackgroundTask task(const QString &id, const QJsonObject &object,
                                std::optional<QString> workflowName)
{
    AgentBackgroundTask task;
    task.id = id;
    task.description = Fields::string(object, QStringLiteral("description")).value_or(QString());
    task.taskType = Fields::string(object, QStringLiteral("task_type"));
    task.workflowName = std::move(workflowName);
    return task;
}

static Event apiRetry(const QJsonObject &line)
{
    const qint64 attempt = Fields::saturatingInteger(line, QStringLiteral("attempt")).value_or(0);
    const qint64 maximum = Fields::saturatingInteger(line, QStringLiteral("max_retries")).value_or(0);
    const std::optional<qint64> status = Fields::saturatingInteger(line, QStringLiteral("error_status"));
    // A status outside int cannot be an HTTP status; it counts as none.
    const std::optional<int> httpStatus
        = status && *status >= std::numeric_limits<int>::min()
                && *status <= std::numeric_limits<int>::max()
            ? std::optional<int>(int(*status))
            : std::nullopt;
    QString message = QStringLiteral("API overloaded");
    if (httpStatus)
        message += QStringLiteral(" (HTTP ") + QString::number(*httpStatus) + u')';
    message += QStringLiteral(". Retrying attempt ") + QString::number(attempt)
        + QStringLiteral(" of ") + QString::number(maximum) + QStringLiteral("...");
    const QString errorType
        = Fields::string(line, QStringLiteral("error")).value_or(QStringLiteral("api_overloaded"));
    Event::StreamError error;
    error.message = message;
    error.code = QStringLiteral("api_overloaded");
    error.category = Event::StreamError::Category::transientRetry;
    error.sessionErrorCode = SessionError::mostSpecific(
        {ClaudeSessionErrorCodeMapping::code(errorType), SessionError::codeForHTTPStatus(httpStatus)});
    error.httpStatus = httpStatus;
    return Event{std::move(error)};
}

std::optional<AgentStreamEvent> AgentStreamParser::parseSystemEvent(const QJsonObject &line)
{
    const std::optional<QString> subtype = Fields::string(line, QStringLiteral("subtype"));
    if (!subtype)
        return std::nullopt;
    if (*subtype == u"init")
        return systemInit(line);
    if (*subtype == u"status") {
        if (Fields::string(line, QStringLiteral("status")) == u"compacting")
            return Event{Event::ContextCompactionStarted{}};
        if (const std::optional<QString> mode = Fields::string(line, QStringLiteral("permissionMode"))) {
            if (*mode == u"plan")
                return Event{Event::PlanModeEntered{}};
            return Event{Event::PlanModeExited{}};
        }
        return std::nullopt;
    }
    if (*subtype == u"task_progress")
        return Event{Event::TurnActivityStarted{}};
    if (*subtype == u"compact_boundary")
        return Event{Event::ContextCompactionFinished{}};
    if (*subtype == u"task_started") {
        const std::optional<QString> id = Fields::nonEmptyString(line, QStringLiteral("task_id"));
        if (!id)
            return std::nullopt;
        return Event{Event::BackgroundTaskStarted{
            task(*id, line, Fields::string(line, QStringLiteral("workflow_name")))}};
    }
    if (*subtype == u"task_updated" || *subtype == u"task_notification") {
        const std::optional<QString> id = Fields::nonEmptyString(line, QStringLiteral("task_id"));
        if (!id)
            return std::nullopt;
        const std::optional<QJsonObject> statusHolder
            = *subtype == u"task_updated" ? Fields::object(line, QStringLiteral("patch"))
                                          : std::optional(line);
        if (!statusHolder)
            return std::nullopt;
        const std::optional<QString> status = Fields::string(*statusHolder, QStringLiteral("status"));
        if (!status || !terminalTaskStatuses().contains(*status))
            return std::nullopt;
        return Event{Event::BackgroundTaskFinished{*id}};
    }
    if (*subtype == u"background_tasks_changed") {
        QList<AgentBackgroundTask> tasks;
        const QJsonArray elements
            = Fields::arrayOfObjects(line, QStringLiteral("tasks")).value_or(QJsonArray());
        for (const QJsonValue &element : elements) {
            const QJsonObject object = element.toObject();
            if (const std::optional<QString> id
                = Fields::nonEmptyString(object, QStringLiteral("task_id")))
                tasks.append(task(*id, object, std::nullopt));
        }
        return Event{Event::BackgroundTasksChanged{std::move(tasks)}};
    }
    if (*subtype == u"api_retry")
        return apiRetry(line);
    return std::nullopt;
}

std::optional<AgentStreamEvent> AgentStreamParser::parseTaskProgress(const QJsonObject &line)
{
    const std::optional<QString> id = Fields::nonEmptyString(line, QStringLiteral("task_id"));
    if (!id)
        return std::nullopt;
    const QJsonArray items
        = Fields::arrayOfObjects(line, QStringLiteral("workflow_progress")).value_or(QJsonArray());
    AgentBackgroundTask::Progress progress;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        if (Fields::string(object, QStringLiteral("type")) != u"workflow_agent")
            continue;
        ++progress.total;
        if (Fields::string(object, QStringLiteral("state")) == u"done")
            ++progress.completed;
    }
    if (const std::optional<QString> description
        = Fields::string(line, QStringLiteral("description"))) {
        const QString label = description->trimmed();
        if (!label.isEmpty())
            progress.currentLabel = label;
    }
    if (progress.total == 0 && !progress.currentLabel)
        return std::nullopt;
    return Event{Event::BackgroundTaskProgress{*id, std::move(progress)}};
}

} // namespace kestrune
