#include "cli/kestrunetrackedrun.h"

#include "cli/kestrunetrackedprocesscontroller.h"
#include "cli/processcommandexecutor.h"
#include "core/childprocess.h"
#include "core/utf8chunkdecoder.h"

#include <QFileInfo>
#include <QPromise>

#include <chrono>

namespace kestrune::KestruneTrackedRun {

namespace {

using Line = KestruneCommandOutputLine;

class Run
{
public:
    Run(std::shared_ptr<KestruneTrackedCommandsStore> store, QUuid id, QString commandString,
        std::optional<double> timeout, std::shared_ptr<AsyncChannel<Line>> output)
        : m_store(std::move(store)), m_id(id), m_commandString(std::move(commandString))
        , m_timeout(timeout), m_output(std::move(output))
    {
        m_promise.start();
    }

    QFuture<CommandRunResult> future() { return m_promise.future(); }
    const std::shared_ptr<KestruneTrackedProcessController> &controller() const { return m_controller; }

    // On the child's I/O thread.
    void received(ProcessStream stream, QByteArrayView bytes)
    {
        append(stream, decoder(stream).decode(bytes));
    }

    void finished(const ProcessExit &exit)
    {
        append(ProcessStream::standardOutput, m_stdoutDecoder.finish());
        append(ProcessStream::standardError, m_stderrDecoder.finish());
        m_controller->detach();
        if (m_timeout && m_controller->timeoutRequested())
            return fail(KestruneCLIError::timedOut(m_commandString, *m_timeout));
        if (m_controller->cancellationRequested())
            return fail(KestruneCLIError::cancelled(m_commandString));
        const std::optional<std::pair<QString, QString>> output = m_store->output(m_id);
        if (!output)
            return fail(KestruneCLIError::failedToLaunch(m_commandString, QStringLiteral("Tracked output not found.")));
        const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        const CommandResult result{output->first, output->second, exit.code, duration};
        end(m_store->markCompleted(m_id, exit.code, now()), result);
    }

    void fail(const KestruneCLIError &error)
    {
        end(m_store->markFailed(m_id, error.description(), now()), std::unexpected(error));
    }

private:
    static QDateTime now() { return QDateTime::currentDateTimeUtc(); }

    Utf8ChunkDecoder &decoder(ProcessStream stream)
    {
        return stream == ProcessStream::standardOutput ? m_stdoutDecoder : m_stderrDecoder;
    }

    void append(ProcessStream stream, const QString &text)
    {
        if (text.isEmpty())
            return;
        const Line::Stream kind = stream == ProcessStream::standardOutput ? Line::Stream::stdout : Line::Stream::stderr;
        publish(m_store->appendOutput(m_id, text, kind, now()));
    }

    void publish(const QList<Line> &lines)
    {
        for (const Line &line : lines)
            m_output->send(line);
    }

    void end(const QList<Line> &lastLines, const CommandRunResult &result)
    {
        publish(lastLines);
        m_output->finish();
        m_promise.addResult(result);
        m_promise.finish();
    }

    const std::shared_ptr<KestruneTrackedCommandsStore> m_store;
    const QUuid m_id;
    const QString m_commandString;
    const std::optional<double> m_timeout;
    const std::shared_ptr<AsyncChannel<Line>> m_output;
    const std::shared_ptr<KestruneTrackedProcessController> m_controller
        = std::make_shared<KestruneTrackedProcessController>();
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    Utf8ChunkDecoder m_stdoutDecoder; // I/O thread
    Utf8ChunkDecoder m_stderrDecoder;
    QPromise<CommandRunResult> m_promise;
};

} // namespace

QFuture<CommandRunResult> start(std::shared_ptr<KestruneTrackedCommandsStore> store, const QUuid &id,
                                const QString &commandString, const ProcessLaunch &launch,
                                std::optional<double> timeout, std::shared_ptr<AsyncChannel<Line>> output)
{
    auto run = std::make_shared<Run>(store, id, commandString, timeout, std::move(output));
    const QFuture<CommandRunResult> future = run->future();
    if (launch.workingDirectory && !QFileInfo(*launch.workingDirectory).isDir()) {
        run->fail(KestruneCLIError::failedToLaunch(
            commandString, QStringLiteral("Working directory does not exist: ") + *launch.workingDirectory));
        return future;
    }

    const std::shared_ptr<KestruneTrackedProcessController> controller = run->controller();
    store->setCancellationAction(id, [controller] { controller->requestCancellation(); });
    const ChildProcess::Handlers handlers{
        .output = [run](ProcessStream stream, QByteArrayView bytes) { run->received(stream, bytes); },
        .finished = [run](const ProcessExit &exit) { run->finished(exit); },
    };
    const auto launched = controller->launch([&] { return ChildProcess::start(launch, handlers); });
    if (!launched) {
        run->fail(KestruneCLIError::cancelled(commandString)); // stopped before it started
    } else if (!*launched) {
        run->fail(KestruneCLIError::failedToLaunch(commandString, launched->error().description()));
    } else if (const auto limit = ProcessCommandExecutor::timeLimit(timeout)) {
        (**launched)->setDeadline(*limit, [controller] { controller->requestTimeout(); });
    }
    return future;
}

} // namespace kestrune::KestruneTrackedRun
