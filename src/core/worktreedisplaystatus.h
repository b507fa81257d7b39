#pragma once

#include <QString>

namespace kestrune {

// The status a worktree row, tab or header shows: the local branch, or its pull request's state.
// `name` is set only for `branch`, `number` (the pull request's number) for every other kind.
struct WorktreeDisplayStatus
{
    enum class Kind { branch, draft, inProgress, passing, failing, merged, closed };

    Kind kind = Kind::branch;
    QString name;
    qint64 number = 0;

    static WorktreeDisplayStatus branch(const QString &name) { return {Kind::branch, name, 0}; }
    static WorktreeDisplayStatus draft(qint64 number) { return {Kind::draft, {}, number}; }
    static WorktreeDisplayStatus inProgress(qint64 number) { return {Kind::inProgress, {}, number}; }
    static WorktreeDisplayStatus passing(qint64 number) { return {Kind::passing, {}, number}; }
    static WorktreeDisplayStatus failing(qint64 number) { return {Kind::failing, {}, number}; }
    static WorktreeDisplayStatus merged(qint64 number) { return {Kind::merged, {}, number}; }
    static WorktreeDisplayStatus closed(qint64 number) { return {Kind::closed, {}, number}; }

    // "feature/x", "#12", "#12 · Running", "#12 · Ready", ...
    QString displayLabel() const;
    // True when the status sums up the local checkout rather than a pull request.
    bool isLocalSummary() const { return kind == Kind::branch; }

    bool operator==(const WorktreeDisplayStatus &) const = default;
};

} // namespace kestrune
