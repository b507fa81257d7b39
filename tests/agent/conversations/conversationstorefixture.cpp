#include "conversationstorefixture.h"

#include "core/childprocess.h"

#include <mutex>

namespace kestrune::test {

QByteArray runToEnd(const QString &program, const QStringList &arguments,
                    const QString &workingDirectory)
{
    ProcessLaunch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.workingDirectory = workingDirectory;
    auto output = std::make_shared<QByteArray>();
    auto lock = std::make_shared<std::mutex>();
    ChildProcess::Handlers handlers;
    handlers.output = [output, lock](ProcessStream stream, QByteArrayView bytes) {
        if (stream == ProcessStream::standardOutput) {
            std::lock_guard guard(*lock);
            output->append(bytes);
        }
    };
    auto child = ChildProcess::start(launch, handlers);
    EXPECT_TRUE(child.has_value()) << program.toStdString();
    if (!child)
        return {};
    QFuture<ProcessExit> finished = (*child)->finished();
    finished.waitForFinished();
    EXPECT_EQ(finished.result(), ProcessExit{}) << program.toStdString() << ' '
                                           << arguments.join(u' ').toStdString();
    std::lock_guard guard(*lock);
    return *output;
}

} // namespace kestrune::test
