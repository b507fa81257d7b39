#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QtGlobal>

#include <atomic>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace kestrune {

// A serial work queue with one worker thread of its own, the counterpart of a serial dispatch
// queue: work runs one item at a time, in the order it was enqueued. The thread starts with the
// first item. Destroying the queue runs what is still queued, then ends the thread.
class SerialQueue
{
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    // A queue for the whole process: never destroyed, so work queued late still finds it, yet
    // drained when the application object goes away (a post routine), since its work may use
    // statics that the process's exit destroys while the queue's thread would still run it.
    static SerialQueue &processWide(QString label);
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }
    // Whether the calling code runs on this queue.
    bool isCurrent() const;

    // Queues `work` and returns at once.
    void enqueue(std::move_only_function<void()> work);

    // Queues `work`; the future gets its result once it has run.
    template<typename Work>
    auto submit(Work work) -> QFuture<std::invoke_result_t<Work>>
    {
        using Result = std::invoke_result_t<Work>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        enqueue([promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
            promise->finish();
        });
        return future;
    }

    // Runs `work` on the queue and waits for it. Must not be called from the queue itself.
    template<typename Work>
    auto run(Work work) -> std::invoke_result_t<Work>
    {
        Q_ASSERT_X(!isCurrent(), "SerialQueue::run", "would wait for itself");
        auto future = submit(std::move(work));
        future.waitForFinished();
        if constexpr (!std::is_void_v<std::invoke_result_t<Work>>)
            return future.takeResult();
    }

private:
    void loop();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::move_only_function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadID;
};

} // namespace kestrune
