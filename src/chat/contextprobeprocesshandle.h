#pragma once

#include <QPointer>
#include <QProcess>

#include <mutex>

namespace kestrune {

// Lets a context-size probe, which runs the agent tool as its own child process, be cancelled from
// any thread before or after that process exists. adopt() and cancel() may race: either the
// process is adopted and later terminated by cancel(), or adopt() returns false and the caller
// terminates it itself. Both fields are guarded by one mutex, never held while terminating.
// The process object lives on the thread that started it and is deleted there; cancel() asks it
// to terminate through that thread, so it must not be deleted while a cancel() is in flight
// (deleting it after it finished and the probe's result is in is the normal case).
class ContextProbeProcessHandle
{
public:
    // Takes a started process; false when cancel() came first (nothing is stored then).
    bool adopt(QProcess *process);

    // Marks the handle cancelled and asks the adopted process, if any, to terminate, on the
    // process's own thread. A second call does nothing more.
    void cancel();

private:
    std::mutex m_lock;
    QPointer<QProcess> m_process;
    bool m_isCancelled = false;
};

} // namespace kestrune
