#include "cli/kestruneinteractiveexitsignal.h"

#include <QCoroFuture>

namespace kestrune {

KestruneInteractiveExitSignal::KestruneInteractiveExitSignal()
{
    m_promise.start();
    m_future = m_promise.future();
}

void KestruneInteractiveExitSignal::complete(qint32 exitCode)
{
    std::lock_guard guard(m_lock);
    if (m_completed)
        return;
    m_completed = true;
    m_promise.addResult(exitCode);
    m_promise.finish();
}

QCoro::Task<qint32> KestruneInteractiveExitSignal::wait() const
{
    const QFuture<qint32> future = m_future;
    co_return co_await future;
}

} // namespace kestrune
