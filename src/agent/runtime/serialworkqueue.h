#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrune {

// Runs posted work one item at a time, in posting order, on one background thread of its own
// that starts with the first item and lives as long as the process. Any thread may post.
class SerialWorkQueue
{
public:
    // The queue shared by the session logs.
    static SerialWorkQueue &shared();

    void post(std::function<void()> work);

private:
    SerialWorkQueue() = default;
    void run();

    std::mutex m_lock; // guards the fields below
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pending;
    bool m_started = false;
};

} // namespace kestrune
