#pragma once

#include "core/childprocess.h"

#include <QString>

namespace kestrune {

// Why a git run produced no result: git could not be started, the caller's stop token was
// stopped, or the captured output passed the caller's bound (`limitExceeded`, which carries no
// text of its own: callers that expect it report it in their own terms).
struct GitCommandError
{
    enum class Kind { launchFailed, cancelled, limitExceeded };

    Kind kind = Kind::launchFailed;
    ProcessLaunchError launchError; // for launchFailed

    static GitCommandError cancelled() { return {Kind::cancelled, {}}; }
    static GitCommandError limitExceeded() { return {Kind::limitExceeded, {}}; }
    static GitCommandError launchFailed(ProcessLaunchError error) { return {Kind::launchFailed, error}; }

    bool isCancellation() const { return kind == Kind::cancelled; }
    QString description() const;

    bool operator==(const GitCommandError &) const = default;
};

} // namespace kestrune
