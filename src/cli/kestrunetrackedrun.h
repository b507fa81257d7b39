#pragma once

#include "cli/commandexecuting.h"
#include "cli/kestrunecommandoutputline.h"
#include "cli/kestrunetrackedcommandsstore.h"
#include "core/asyncchannel.h"
#include "core/processlaunch.h"

#include <QFuture>
#include <QUuid>

#include <memory>
#include <optional>

namespace kestrune {

// The run behind a tracked command. The child's output is decoded on its I/O thread (no
// character cut between reads), handed to the store and published line by line while it runs;
// a time limit or the store's stop action stops its tree with a grace period. At the end the
// record is completed or failed, the last lines published, the channel ended and the result set.
namespace KestruneTrackedRun {

QFuture<CommandRunResult> start(std::shared_ptr<KestruneTrackedCommandsStore> store, const QUuid &id,
                                const QString &commandString, const ProcessLaunch &launch,
                                std::optional<double> timeout,
                                std::shared_ptr<AsyncChannel<KestruneCommandOutputLine>> output);

} // namespace KestruneTrackedRun

} // namespace kestrune
