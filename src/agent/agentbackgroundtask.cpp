#include "agent/agentbackgroundtask.h"

#include <QSet>

namespace kestrune {

using Kind = AgentBackgroundTask::Kind;

// Blanks are space separators and tabs; line breaks stay.
static bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

static QString trimmingBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

std::optional<QString> AgentBackgroundTask::Progress::displayLabel() const
{
    if (!currentLabel)
        return std::nullopt;
    const qsizetype colon = currentLabel->indexOf(u':');
    if (colon > 0 && colon < currentLabel->size() - 1) {
        const QString heading = trimmingBlanks(QStringView(*currentLabel).left(colon));
        const QString rest = trimmingBlanks(QStringView(*currentLabel).mid(colon + 1));
        if (!heading.isEmpty() && heading.compare(rest, Qt::CaseInsensitive) == 0)
            return heading;
    }
    return currentLabel;
}

std::optional<QString> AgentBackgroundTask::Progress::agentsText() const
{
    if (total < 1)
        return std::nullopt;
    return QString::number(completed) + u'/' + QString::number(total) + u" agents";
}

std::optional<Kind> AgentBackgroundTask::kind() const
{
    if (!taskType)
        return std::nullopt;
    return fromRawValue<Kind>(*taskType);
}

bool AgentBackgroundTask::isForegroundWork() const
{
    const std::optional<Kind> k = kind();
    return !runsInBackground && (k == Kind::agent || k == Kind::command);
}

AgentBackgroundTask AgentBackgroundTask::merging(const AgentBackgroundTask &older) const
{
    AgentBackgroundTask merged = *this;
    if (merged.description.isEmpty())
        merged.description = older.description;
    if (!merged.taskType)
        merged.taskType = older.taskType;
    if (!merged.workflowName)
        merged.workflowName = older.workflowName;
    merged.runsInBackground = runsInBackground || older.runsInBackground;
    if (!merged.progress)
        merged.progress = older.progress;
    return merged;
}

QList<AgentBackgroundTask> AgentBackgroundTask::dynamicWorkflows(
    const QList<AgentBackgroundTask> &tasks)
{
    QList<AgentBackgroundTask> workflows;
    for (const AgentBackgroundTask &task : tasks) {
        if (task.taskType == u"local_workflow")
            workflows.append(task);
    }
    return workflows;
}

static std::optional<QString> trimmedWorkflowName(const AgentBackgroundTask &task)
{
    if (!task.workflowName)
        return std::nullopt;
    QString name = task.workflowName->trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

static QString singularNoun(std::optional<Kind> kind)
{
    if (kind == Kind::dynamicWorkflow)
        return QStringLiteral("dynamic workflow");
    if (kind == Kind::agent || kind == Kind::remoteAgent)
        return QStringLiteral("background agent");
    if (kind == Kind::command)
        return QStringLiteral("background command");
    return QStringLiteral("background task");
}

std::optional<QString> AgentBackgroundTask::activitySummary(const QList<AgentBackgroundTask> &tasks)
{
    if (tasks.isEmpty())
        return std::nullopt;
    if (tasks.size() > 1)
        return u"Running " + QString::number(tasks.size()) + u" background tasks\u2026";
    const AgentBackgroundTask &task = tasks.first();
    if (const std::optional<QString> name = trimmedWorkflowName(task))
        return u"Running " + *name + u" workflow\u2026";
    return u"Running 1 " + singularNoun(task.kind()) + u'\u2026';
}

std::optional<QString> AgentBackgroundTask::noticeTitle(const QList<AgentBackgroundTask> &tasks)
{
    if (tasks.isEmpty())
        return std::nullopt;
    QSet<int> kinds;
    std::optional<Kind> common;
    for (const AgentBackgroundTask &task : tasks) {
        if (const std::optional<Kind> k = task.kind()) {
            kinds.insert(int(*k));
            common = k;
        }
    }
    if (kinds.size() != 1)
        common.reset();

    QString singular = QStringLiteral("task");
    QString plural = QStringLiteral("tasks");
    if (common == Kind::dynamicWorkflow) {
        singular = QStringLiteral("dynamic workflow");
        plural = QStringLiteral("dynamic workflows");
    } else if (common == Kind::agent || common == Kind::remoteAgent) {
        singular = QStringLiteral("background agent");
        plural = QStringLiteral("background agents");
    } else if (common == Kind::command) {
        singular = QStringLiteral("background command");
        plural = QStringLiteral("background commands");
    }
    const QString count = tasks.size() == 1
        ? QString(u"1 " + singular)
        : QString(QString::number(tasks.size()) + u' ' + plural);
    return count + u" running in the background";
}

std::optional<QString> AgentBackgroundTask::noticeDetail(const QList<AgentBackgroundTask> &tasks)
{
    if (tasks.isEmpty())
        return std::nullopt;
    if (tasks.size() > 1) {
        QStringList descriptions;
        for (const AgentBackgroundTask &task : tasks) {
            if (!task.description.trimmed().isEmpty())
                descriptions.append(task.description);
        }
        return descriptions.join(QStringLiteral(", "));
    }

    const AgentBackgroundTask &task = tasks.first();
    QStringList parts;
    if (const std::optional<QString> name = trimmedWorkflowName(task))
        parts.append(u"from the \"" + *name + u"\" workflow");
    else if (const QString description = task.description.trimmed(); !description.isEmpty())
        parts.append(description);
    if (task.progress) {
        if (const std::optional<QString> label = task.progress->displayLabel())
            parts.append(*label);
        if (const std::optional<QString> agents = task.progress->agentsText())
            parts.append(*agents);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace kestrune
