#pragma once

#include "git/gitlocalcommit.h"

#include <QList>

namespace kestrune {

// Commit counts of the checked-out branch relative to its upstream.
struct GitAheadBehind
{
    qint64 ahead = 0;
    qint64 behind = 0;
    bool hasUpstream = true;

    static GitAheadBehind zero() { return {0, 0, true}; }
    static GitAheadBehind noUpstream() { return {0, 0, false}; }

    // `ahead` when positive; else the listed commits not yet pushed (a branch without an
    // upstream still reports its own commits).
    qint64 effectiveAhead(const QList<GitLocalCommit> &localCommits) const;

    bool operator==(const GitAheadBehind &) const = default;
};

} // namespace kestrune
