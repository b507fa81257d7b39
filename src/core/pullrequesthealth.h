#pragma once

#include "core/rawvalue.h"

#include <QString>
#include <QStringList>

namespace kestrune {

// GitHub's mergeable state of a pull request.
enum class PullRequestMergeableState { clean, dirty, unstable, blocked, behind, unknown };

template<>
struct RawValues<PullRequestMergeableState>
{
    using E = PullRequestMergeableState;
    static constexpr std::array values{
        std::pair{E::clean, "clean"},     std::pair{E::dirty, "dirty"},
        std::pair{E::unstable, "unstable"}, std::pair{E::blocked, "blocked"},
        std::pair{E::behind, "behind"},   std::pair{E::unknown, "unknown"},
    };
};

// The combined state of a pull request's checks.
enum class PullRequestChecksState { notStarted, pending, passing, failing };

template<>
struct RawValues<PullRequestChecksState>
{
    using E = PullRequestChecksState;
    static constexpr std::array values{
        std::pair{E::notStarted, "notStarted"}, std::pair{E::pending, "pending"},
        std::pair{E::passing, "passing"},       std::pair{E::failing, "failing"},
    };
};

enum class PullRequestMergeMethod { squash, merge, rebase };

template<>
struct RawValues<PullRequestMergeMethod>
{
    using E = PullRequestMergeMethod;
    static constexpr std::array values{
        std::pair{E::squash, "squash"}, std::pair{E::merge, "merge"}, std::pair{E::rebase, "rebase"},
    };
};

// What the GitHub integration knows of one pull request; callers publish a new value only when
// it differs from the last one.
struct PullRequestHealth
{
    qint64 number = 0;
    bool isMerged = false;
    bool isClosed = false;
    PullRequestMergeableState mergeableState = PullRequestMergeableState::unknown;
    PullRequestChecksState checksState = PullRequestChecksState::notStarted;
    QStringList failingChecks;
    QString headSHA;

    bool operator==(const PullRequestHealth &) const = default;
};

} // namespace kestrune
