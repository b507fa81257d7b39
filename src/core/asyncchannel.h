#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrune {

// An ordered, unbounded stream of values from any number of producer threads to one consumer
// coroutine, ended once by finish() or fail(). Values sent after the end are dropped.
//
//   while (std::optional<Line> line = co_await channel->receive()) { ... }
//   if (channel->error()) ...
//
// receive() resumes the consumer on its own thread (through the event loop), whichever
// thread sent the value. Thread-safe; share it through std::shared_ptr.
template<typename T, typename E = QString>
class AsyncChannel
{
public:
    void send(T value)
    {
        std::optional<QPromise<void>> waiter;
        {
            std::lock_guard lock(m_lock);
            if (m_ended)
                return;
            m_items.push_back(std::move(value));
            waiter = std::exchange(m_waiter, std::nullopt);
        }
        if (waiter)
            waiter->finish();
    }

    void finish() { end(std::nullopt); }
    void fail(E error) { end(std::move(error)); }

    // The next value, or none once the channel has ended and every value was received.
    QCoro::Task<std::optional<T>> receive()
    {
        for (;;) {
            std::optional<T> item;
            QFuture<void> wake;
            if (take(item, wake))
                co_return item;
            co_await wake;
        }
    }

    // The next value if one is waiting; never suspends.
    std::optional<T> tryReceive()
    {
        std::lock_guard lock(m_lock);
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    bool hasEnded() const
    {
        std::lock_guard lock(m_lock);
        return m_ended;
    }

    // Why the channel ended, when it ended through fail().
    std::optional<E> error() const
    {
        std::lock_guard lock(m_lock);
        return m_error;
    }

private:
    void end(std::optional<E> error)
    {
        std::optional<QPromise<void>> waiter;
        {
            std::lock_guard lock(m_lock);
            if (m_ended)
                return;
            m_ended = true;
            m_error = std::move(error);
            waiter = std::exchange(m_waiter, std::nullopt);
        }
        if (waiter)
            waiter->finish();
    }

    // True with `item` set (or left empty at the end); false with `wake` to await.
    bool take(std::optional<T> &item, QFuture<void> &wake)
    {
        std::lock_guard lock(m_lock);
        if (!m_items.empty()) {
            item.emplace(std::move(m_items.front()));
            m_items.pop_front();
            return true;
        }
        if (m_ended)
            return true;
        m_waiter.emplace();
        m_waiter->start();
        wake = m_waiter->future();
        return false;
    }

    mutable std::mutex m_lock;
    std::deque<T> m_items;
    bool m_ended = false;
    std::optional<E> m_error;
    std::optional<QPromise<void>> m_waiter; // of the one consumer, while it waits
};

} // namespace kestrune
