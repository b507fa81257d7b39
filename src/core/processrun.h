#pragma once

#include "core/childprocess.h"
#include "core/processlaunch.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>

namespace kestrune {

// Everything a finished child printed, how it ended and how long the run took.
struct ProcessRunOutput
{
    QByteArray standardOutput; // the last bytes only, when the run had an output limit
    QByteArray standardError;
    ProcessExit exit;
    std::chrono::nanoseconds duration{}; // from just before the start until all output was read
};

struct ProcessRunError
{
    enum class Kind { launchFailed, timedOut, cancelled };

    Kind kind = Kind::launchFailed;
    ProcessLaunchError launchError; // for launchFailed

    bool operator==(const ProcessRunError &) const = default;
};

// Runs a child to its end and collects both output streams (piped whatever `launch` says),
// writing `input` to its standard input first when given. The time limit and the stop token
// both stop the child's whole tree at once (SIGTERM, then SIGKILL) and make the run fail with
// timedOut or cancelled, also when the child had ended by itself before the run was over; a
// token stopped before the start starts nothing. `outputLimit` keeps only the last bytes of
// each stream.
QCoro::Task<std::expected<ProcessRunOutput, ProcessRunError>>
runProcess(ProcessLaunch launch, std::optional<QByteArray> input = std::nullopt,
           std::optional<std::chrono::milliseconds> timeout = std::nullopt,
           std::stop_token cancellation = {}, std::optional<qsizetype> outputLimit = std::nullopt);

} // namespace kestrune
