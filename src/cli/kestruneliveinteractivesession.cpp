#include "cli/kestruneliveinteractivesession.h"

#include "core/linesplitter.h"
#include "core/utf8.h"

namespace kestrune {

std::expected<std::shared_ptr<KestruneLiveInteractiveSession>, ProcessLaunchError>
KestruneLiveInteractiveSession::start(ProcessLaunch launch)
{
    launch.standardInput = ProcessLaunch::Channel::pipe;
    launch.standardOutput = ProcessLaunch::Channel::pipe;
    launch.standardError = ProcessLaunch::Channel::null;
    std::shared_ptr<KestruneLiveInteractiveSession> session(new KestruneLiveInteractiveSession);

    auto splitter = std::make_shared<LineSplitter>(); // the child's I/O thread only
    const auto lines = session->m_lines;
    const auto exitSignal = session->m_exitSignal;
    ChildProcess::Handlers handlers{
        .output = [splitter, lines](ProcessStream, QByteArrayView bytes) {
            for (const QByteArray &line : splitter->append(bytes))
                lines->send(Utf8::decode(line));
        },
        .exited = [exitSignal](const ProcessExit &exit) { exitSignal->complete(exit.code); },
        .finished = [splitter, lines](const ProcessExit &) {
            if (const std::optional<QByteArray> last = splitter->finish())
                lines->send(Utf8::decode(*last));
            lines->finish();
        },
    };
    const auto launched = session->m_controller->launch([&] { return ChildProcess::start(launch, handlers); });
    if (!*launched) // a new controller has no stop request, so it always launches
        return std::unexpected(launched->error());
    session->m_child = **launched;
    return session;
}

KestruneLiveInteractiveSession::~KestruneLiveInteractiveSession()
{
    m_child->closeStandardInput();
}

void KestruneLiveInteractiveSession::writeLine(const QString &text)
{
    m_child->write((text + u'\n').toUtf8());
}

void KestruneLiveInteractiveSession::terminate()
{
    m_controller->requestCancellation();
}

QCoro::Task<qint32> KestruneLiveInteractiveSession::waitForExit()
{
    const auto exitSignal = m_exitSignal;
    co_return co_await exitSignal->wait();
}

} // namespace kestrune
