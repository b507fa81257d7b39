#pragma once

#include "agent/agentattachment.h"
#include "agent/agentconversationplanstate.h"
#include "agent/agentconversationsegment.h"
#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrune {

// One saved agent conversation, a code chat or a plan chat: where it belongs, its title and how
// the title came about, its provider segments, the unsent draft, the last choices of model,
// permission mode and effort, its plan, and the bookkeeping of moves and migrations. Only the
// conversation store writes it, one revision at a time; `revision` lets every writer see that
// someone else changed the record first.
//
// Timestamps are written with whole seconds; a timestamp with a fraction does not read.
struct AgentConversation
{
    using Segment = AgentConversationSegment;

    enum class Kind { code, plan };
    enum class TitleGenerationState { eligible, requested, generated, manual };

    static constexpr qint64 maxTitleAttempts = 5;
    static constexpr qint64 maxAutoTitleRefreshes = 2;

    QUuid id;
    quint64 revision = 0;
    QString repositoryID;
    QString worktreeID; // the checkout's absolute path for a local checkout
    std::optional<QString> worktreeIdentity;
    QString title;
    std::optional<TitleGenerationState> titleGenerationState;
    std::optional<qint64> titleAttempts;
    std::optional<qint64> autoTitleRefreshes;
    Kind kind = Kind::code;
    bool isArchived = false;
    std::optional<QDateTime> archivedAt;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<Segment> segments; // the last one is the current segment
    QString draft;
    std::optional<QList<AgentAttachment>> draftAttachments;
    std::optional<QUuid> interruptedTurnID;
    std::optional<bool> hasRuntimeRecoverySnapshot;
    std::optional<QString> selectedModel;
    std::optional<QString> selectedPermissionMode;
    std::optional<QString> selectedUIPermissionMode;
    std::optional<QString> selectedEffort;
    std::optional<AgentConversationPlanState> planState;
    bool pendingWorktreeHandoff = false;
    std::optional<QUuid> lastMoveOperationID;
    QStringList migrationSourceIDs;
    quint64 placement = 0;

    // Whether an automatic refresh of a generated title is due after `userTurns` user turns.
    static bool titleRefreshDue(qint64 userTurns, qint64 completedRefreshes);
    // The title lower-cased, keeping letters, marks and numbers: titles with equal fingerprints
    // count as the same title.
    static QString titleFingerprint(const QString &title);
    // The order of a worktree's conversations: by placement, then by the canonical text of `id`.
    static bool isOrderedBefore(const AgentConversation &a, const AgentConversation &b);

    QDateTime archiveDate() const { return archivedAt.value_or(updatedAt); }
    // The current segment is the one the last committed move appended in the present checkout.
    bool hasCommittedMoveHandoff() const;

    static JsonResult<AgentConversation> fromJson(const QJsonValue &value,
                                                  const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentConversation &) const = default;
};

template<>
struct RawValues<AgentConversation::Kind>
{
    static constexpr std::array values{
        std::pair{AgentConversation::Kind::code, "code"},
        std::pair{AgentConversation::Kind::plan, "plan"},
    };
};

template<>
struct RawValues<AgentConversation::TitleGenerationState>
{
    using E = AgentConversation::TitleGenerationState;
    static constexpr std::array values{
        std::pair{E::eligible, "eligible"},
        std::pair{E::requested, "requested"},
        std::pair{E::generated, "generated"},
        std::pair{E::manual, "manual"},
    };
};

} // namespace kestrune
