#pragma once

#include "core/pullrequesthealth.h"

#include <QString>

namespace kestrune {

// What the pull-request monitor does on one pass. Only `fix` carries a reason, which the fix
// request to the worktree's agent quotes.
struct BabysitAction
{
    enum class Kind { fix, none, merge, stop };

    Kind kind = Kind::none;
    QString reason;

    static BabysitAction fix(const QString &reason) { return {Kind::fix, reason}; }
    static BabysitAction none() { return {Kind::none, {}}; }
    static BabysitAction merge() { return {Kind::merge, {}}; }
    static BabysitAction stop() { return {Kind::stop, {}}; }

    bool operator==(const BabysitAction &) const = default;
};

namespace BabysitDecider {

BabysitAction decide(const PullRequestHealth &health);

} // namespace BabysitDecider

} // namespace kestrune
