#include "agent/runtime/developertooldirectoryresolver.h"

#include "core/childprocess.h"
#include "core/utf8.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <mutex>

namespace kestrune::DeveloperToolDirectoryResolver {

std::optional<QString> runCommand(const QString &executablePath, const QStringList &arguments)
{
    ProcessLaunch launch;
    launch.program = executablePath;
    launch.arguments = arguments;
    launch.standardInput = ProcessLaunch::Channel::null;
    launch.standardError = ProcessLaunch::Channel::null;
    auto output = std::make_shared<QByteArray>(); // written on the I/O thread until finished
    auto child = ChildProcess::start(
        launch,
        {.output = [output](ProcessStream, QByteArrayView bytes) { output->append(bytes); }});
    if (!child)
        return std::nullopt;
    (*child)->setDeadline(std::chrono::seconds(5), [weak = std::weak_ptr(*child)] {
        if (const auto running = weak.lock())
            running->stopTree(std::chrono::milliseconds(0));
    });
    const ProcessExit exit = (*child)->finished().result();
    if (exit != ProcessExit{ProcessExit::Reason::exited, 0})
        return std::nullopt;
    return Utf8::decode(*output);
}

std::optional<QString> gitDirectory(const std::optional<QString> &developerDirectoryOutput)
{
    if (!developerDirectoryOutput)
        return std::nullopt;
    const QString developerDirectory = developerDirectoryOutput->trimmed();
    if (!developerDirectory.startsWith(u'/'))
        return std::nullopt;
    const QString directory = QDir::cleanPath(developerDirectory + QStringLiteral("/usr/bin"));
    const QFileInfo git(directory + QStringLiteral("/git"));
    if (directory == QStringLiteral("/usr/bin") || !git.isFile() || !git.isExecutable())
        return std::nullopt;
    return directory;
}

std::optional<QString> sharedGitDirectory()
{
    // A function-local static: concurrent first callers wait for the one answer.
    static const std::optional<QString> resolved =
        gitDirectory(runCommand(QStringLiteral("/usr/bin/xcode-select"), {QStringLiteral("-p")}));
    return resolved;
}

} // namespace kestrune::DeveloperToolDirectoryResolver
