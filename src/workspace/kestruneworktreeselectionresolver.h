#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The pure selection rules of a workspace's worktree list.
namespace kestrune::KestruneWorktreeSelectionResolver {

struct Candidate
{
    QString id;
    bool isMain = false;
};

// What the host should do with the window's selection.
struct Request
{
    enum class Kind { select, fallback, clear };

    Kind kind = Kind::clear;
    QString id; // for select and fallback

    static Request select(const QString &id) { return {Kind::select, id}; }
    static Request fallback(const QString &id) { return {Kind::fallback, id}; }
    static Request clear() { return {Kind::clear, {}}; }
    static Request selecting(const std::optional<QString> &id)
    {
        return id ? select(*id) : clear();
    }

    bool operator==(const Request &) const = default;
};

// The listed path to select, else the listed current selection, else (when asked) the first
// main candidate or the first one, else clear.
Request resolveSelection(const std::optional<QString> &selectingPath,
                         const std::optional<QString> &currentSelection,
                         const QList<Candidate> &candidates, bool fallbackToMainWhenNoneActive);
// The first candidate still open after `closing` closes, else the main one unless it is the one
// closing.
std::optional<QString> selectionAfterClosing(const QString &closing,
                                             const QList<Candidate> &candidates,
                                             QSet<QString> openIDs);

} // namespace kestrune::KestruneWorktreeSelectionResolver
