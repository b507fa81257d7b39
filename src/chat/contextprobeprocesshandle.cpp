#include "chat/contextprobeprocesshandle.h"

#include <QMetaObject>

#include <utility>

namespace kestrune {

bool ContextProbeProcessHandle::adopt(QProcess *process)
{
    std::lock_guard lock(m_lock);
    if (m_isCancelled)
        return false;
    m_process = process;
    return true;
}

void ContextProbeProcessHandle::cancel()
{
    QPointer<QProcess> process;
    {
        std::lock_guard lock(m_lock);
        m_isCancelled = true;
        process = std::exchange(m_process, nullptr);
    }
    if (!process)
        return;
    // QProcess belongs to the thread that started it; a queued call reaches it there, and is
    // dropped if the process object is gone by then.
    QMetaObject::invokeMethod(process.data(), &QProcess::terminate, Qt::AutoConnection);
}

} // namespace kestrune
