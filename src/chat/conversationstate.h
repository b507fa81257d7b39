#pragma once

#include "agent/agentmessage.h"
#include "agent/agentstreamevent.h"
#include "agent/agenttooluse.h"
#include "agent/runtime/agentbackend.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

namespace kestrune {

// Turns one backend's stream events into the chat transcript. A value owned by one session and
// changed only on that session's thread, one event at a time, in arrival order; the session
// replays held-back deltas through reduce() before any other event.
//
// Within a turn all assistant output goes into one message. Backend block indices map to
// positions in that message until the backend's message stops; calls of the application's own
// tools, and of the tools the backend hides, never reach the transcript.
struct ConversationState
{
    // What the session must show beyond the messages.
    struct ReduceResult
    {
        std::optional<QUuid> startedAssistantMessageID;
        std::optional<QString> detectedPlanMarkdown;
        std::optional<QString> detectedPlanFilePath;
        std::optional<QString> activity;
        bool didMutateContent = false;
        std::optional<QList<TodoTaskSnapshot>> todoTasks;

        bool operator==(const ReduceResult &) const = default;
    };

    std::optional<qsizetype> currentAssistantMessageIndex;
    QHash<qint64, qsizetype> streamingContentBlockIndices; // backend index -> block position
    QSet<qint64> activeNarrativeStreamIndices;             // text and thinking still open
    QHash<qint64, QString> accumulatedInputJSON;           // backend index -> input so far
    QStringList activeAgentStack;                          // running "Agent" calls, newest last
    QSet<QString> hiddenToolIDs;

    ReduceResult reduce(const AgentStreamEvent &event, QList<AgentMessage> &messages,
                        const QSet<QString> &hiddenToolNames);

    // Back to the start of a turn; hidden tool ids last as long as the session.
    void resetForNewTurn();

    // The task list of the newest "TodoWrite" call among the assistant messages, or none.
    static QList<TodoTaskSnapshot> latestTodoTasks(const QList<AgentMessage> &messages);
    // (path, content) when the call writes a plan file under "/.claude/plans/".
    static std::optional<std::pair<QString, QString>> planFileWrite(const AgentToolUse &toolUse);
    // The tasks of a "TodoWrite" input; none when its "todos" is not an array.
    static std::optional<QList<TodoTaskSnapshot>>
    todoTasks(const AgentJSONValue::Object &input, const QString &toolUseID);

private:
    std::optional<QUuid> ensureAssistantMessage(QList<AgentMessage> &messages);
    void trackAgentParent(AgentToolUse &toolUse);
    void updateToolUseStatus(const QString &toolUseID, const QString &output, bool isError,
                             QList<AgentMessage> &messages);
    void appendNarrativeContinuations(qsizetype messageIndex, QList<AgentMessage> &messages);
    void applyAssistantSnapshot(const AgentStreamEvent::AssistantMessageSnapshot &snapshot,
                                QList<AgentMessage> &messages,
                                const QSet<QString> &hiddenToolNames, ReduceResult &result);
    void finalizeToolInput(qsizetype messageIndex, qsizetype blockIndex, const QString &json,
                           QList<AgentMessage> &messages);

    void startBlock(const AgentStreamEvent::ContentBlockStart &start,
                    QList<AgentMessage> &messages, const QSet<QString> &hiddenToolNames,
                    ReduceResult &result);
    void applyDelta(const AgentStreamEvent::ContentBlockDelta &delta,
                    QList<AgentMessage> &messages, ReduceResult &result);
    void stopBlock(qint64 index, QList<AgentMessage> &messages, ReduceResult &result);
    // The block position a backend index maps to in the current message, when it lies inside.
    std::optional<std::pair<qsizetype, qsizetype>>
    streamedBlock(qint64 index, const QList<AgentMessage> &messages) const;
    bool hasCurrentMessage(const QList<AgentMessage> &messages) const;
};

} // namespace kestrune
