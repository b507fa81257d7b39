#pragma once

#include "agent/conversations/agentconversationfailure.h"

#include <QString>

#include <chrono>

namespace kestrune {

// An advisory whole-file lock (flock) on a lock file made 0600. The descriptor stays open for
// the object's life; closing it drops any lock held on it.
class FileLock
{
public:
    enum class Mode { shared, exclusive };

    static AgentConversationResult<FileLock> open(const QString &path);

    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

    // Tries without blocking every 5 ms until `wait` has passed (a zero wait tries once). A
    // shared lock asked on a descriptor holding the exclusive one converts it.
    bool lock(Mode mode, std::chrono::milliseconds wait);
    void unlock();

private:
    explicit FileLock(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor = -1;
};

} // namespace kestrune
