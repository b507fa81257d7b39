#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <mutex>

namespace kestrune {

// A one-shot latch that hands a termination status to any number of waiters; the first status
// wins. Any thread.
class KestruneInteractiveExitSignal
{
public:
    KestruneInteractiveExitSignal();

    void complete(qint32 exitCode);
    QCoro::Task<qint32> wait() const;

private:
    mutable std::mutex m_lock; // guards m_completed and the promise's result
    bool m_completed = false;
    QPromise<qint32> m_promise;
    QFuture<qint32> m_future;
};

} // namespace kestrune
