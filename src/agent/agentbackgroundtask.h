#pragma once

#include "core/rawvalue.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// One piece of work an agent runs beside its turn (a workflow, a sub-agent, a shell command, a
// remote agent), as the agent last reported it. Lives in memory only.
struct AgentBackgroundTask
{
    enum class Kind { dynamicWorkflow, agent, command, remoteAgent };

    struct Progress
    {
        std::optional<QString> currentLabel;
        qint64 completed = 0; // agents of the task that have finished
        qint64 total = 0;

        // A label that repeats its heading after its first colon ("Build: build") shows once.
        std::optional<QString> displayLabel() const;
        // "2/5 agents"; none while there are no agents.
        std::optional<QString> agentsText() const;
        bool operator==(const Progress &) const = default;
    };

    QString id;
    QString description;
    std::optional<QString> taskType;
    std::optional<QString> workflowName;
    bool runsInBackground = false;
    std::optional<Progress> progress;

    std::optional<Kind> kind() const;
    bool isForegroundWork() const;
    // The newer report (this) wins; the earlier one (`older`) fills its gaps.
    AgentBackgroundTask merging(const AgentBackgroundTask &older) const;

    // The composer's notice about a list of tasks.
    static QList<AgentBackgroundTask> dynamicWorkflows(const QList<AgentBackgroundTask> &tasks);
    static std::optional<QString> activitySummary(const QList<AgentBackgroundTask> &tasks);
    static std::optional<QString> noticeTitle(const QList<AgentBackgroundTask> &tasks);
    static std::optional<QString> noticeDetail(const QList<AgentBackgroundTask> &tasks);

    bool operator==(const AgentBackgroundTask &) const = default;
};

template<>
struct RawValues<AgentBackgroundTask::Kind>
{
    using E = AgentBackgroundTask::Kind;
    static constexpr std::array values{
        std::pair{E::dynamicWorkflow, "local_workflow"},
        std::pair{E::agent, "local_agent"},
        std::pair{E::command, "local_bash"},
        std::pair{E::remoteAgent, "remote_agent"},
    };
};

} // namespace kestrune
