#pragma once

#include "cli/kestruneprocesstreeterminationerror.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>

namespace kestrune {

// Stops the process tree of a tool command the application did not start, known by the pid a
// status document reported. Stateless; any thread; blocks for up to about 0.2 s.
namespace KestruneExternalCommandStopper {

// What the recorded command's process must still be: pids are reused, so a pid alone may by now
// name an unrelated process.
struct ExpectedProcess
{
    // The command's executable; none: not compared.
    std::optional<QString> executable;
    // When the command started; a process that started after it (beyond the table's
    // one-second precision) cannot be the one that ran it.
    QDateTime startedAt;
};

// Checks that `pid` is still the expected process and refuses otherwise, then sends SIGTERM to
// its tree (deepest first) through pidfds, watches the process for 0.2 s and sends SIGKILL to it
// if it is still there. A process that is already gone is success.
std::expected<void, KestruneProcessTreeTerminationError> stop(qint32 pid, const ExpectedProcess &expected);

} // namespace KestruneExternalCommandStopper

} // namespace kestrune
