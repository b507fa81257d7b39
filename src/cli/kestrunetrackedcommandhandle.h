#pragma once

#include "cli/commandexecuting.h"
#include "cli/kestrunecommandoutputline.h"
#include "cli/kestrunetrackedcommandsnapshot.h"
#include "core/asyncchannel.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

// What the starter of a tracked command holds. Any thread may use it; the output channel has one
// consumer at a time and ends after the run's last line.
struct KestruneTrackedCommandHandle
{
    QUuid id;
    std::shared_ptr<AsyncChannel<KestruneCommandOutputLine>> output;
    QFuture<CommandRunResult> result;
    std::function<std::optional<KestruneTrackedCommandSnapshot>()> snapshotClosure;
    std::function<void()> cancelClosure;

    QCoro::Task<CommandRunResult> waitForResult() const
    {
        const QFuture<CommandRunResult> pending = result;
        co_return co_await pending;
    }
    std::optional<KestruneTrackedCommandSnapshot> snapshot() const { return snapshotClosure(); }
    void cancel() const { cancelClosure(); }
};

} // namespace kestrune
