#pragma once

#include "core/rawvalue.h"

#include <QString>

#include <optional>

namespace kestrune {

// Where a changed file was and where it is now; both the same for anything but a rename or
// copy. (`new` is a keyword, hence the "Path" suffix.)
struct GitFileChangePaths
{
    QString oldPath;
    QString newPath;

    // Splits git's combined text of a rename: "old -> new" (status), "old => new" or
    // "dir/{a => b}/f" (diff summary); any other text gives itself twice.
    static GitFileChangePaths fromCombined(const QString &filePath);

    bool operator==(const GitFileChangePaths &) const = default;
};

// One changed file of a working tree.
struct GitFileChange
{
    enum class Status { modified, added, deleted, renamed, copied, untracked, unknown };

    // Relative to the worktree root; for a rename or copy the combined "old -> new" text.
    QString filePath;
    qint64 additions = 0; // -1 when unknown (binary or unreadable)
    qint64 deletions = 0; // -1 when unknown
    Status status = Status::modified;
    // The two paths of a rename or copy as git reported them separately. Parsers that read
    // NUL-separated output set it, so a file whose own name holds " -> " is never split.
    std::optional<GitFileChangePaths> renamePaths;

    QString id() const { return filePath; }
    QString fileName() const;
    bool isBinary() const { return additions < 0 && deletions < 0; }
    // `renamePaths` when known; else the combined text split, for renames and copies only.
    GitFileChangePaths paths() const;

    bool operator==(const GitFileChange &) const = default;
};

template<>
struct RawValues<GitFileChange::Status>
{
    using S = GitFileChange::Status;
    static constexpr std::array values{
        std::pair{S::modified, "M"}, std::pair{S::added, "A"},     std::pair{S::deleted, "D"},
        std::pair{S::renamed, "R"},  std::pair{S::copied, "C"},    std::pair{S::untracked, "?"},
        std::pair{S::unknown, ""},
    };
};

} // namespace kestrune
