#pragma once

#include <QFuture>
#include <QPromise>

#include <mutex>

namespace kestrune {

// A one-shot holder of an outcome that several parties race to decide (a git run, its time-out
// and the caller's cancellation; a released or cancelled waiter). The first `resolve` wins and
// later ones are dropped; the waiting coroutine awaits `outcome()` and resumes on its own thread,
// never under the box's lock. Any thread may resolve.
template<typename Value>
class GitContinuationBox
{
public:
    GitContinuationBox()
    {
        m_promise.start();
        m_future = m_promise.future();
    }

    // Whether this outcome was the first.
    bool resolve(Value outcome)
    {
        {
            std::lock_guard guard(m_lock);
            if (m_resolved)
                return false;
            m_resolved = true;
        }
        m_promise.addResult(std::move(outcome));
        m_promise.finish();
        return true;
    }

    QFuture<Value> outcome() const { return m_future; }

private:
    std::mutex m_lock;
    bool m_resolved = false;
    QPromise<Value> m_promise;
    QFuture<Value> m_future;
};

} // namespace kestrune
