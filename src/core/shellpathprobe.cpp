#include "core/shellpathprobe.h"

#include "core/childprocess.h"

#include <QRegularExpression>

#include <atomic>
#include <memory>

namespace kestrune::ShellPathProbe {

static QString probeCommand()
{
    return QStringLiteral("printf '%s\\n' '") + QLatin1String(beginMarker)
           + QStringLiteral("' \"$PATH\" '") + QLatin1String(endMarker) + QStringLiteral("'");
}

std::optional<QStringList> run(const QString &shell, const QProcessEnvironment &environment,
                               std::chrono::milliseconds timeout)
{
    if (!shell.startsWith(u'/'))
        return std::nullopt;

    ProcessLaunch launch;
    launch.program = shell;
    launch.arguments = {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), probeCommand()};
    launch.environment = environment;
    launch.standardInput = ProcessLaunch::Channel::null;
    launch.standardError = ProcessLaunch::Channel::null;
    // An interactive shell must not take over the terminal the application was started from.
    launch.grouping = ProcessLaunch::Grouping::newSession;

    auto output = std::make_shared<QByteArray>();
    auto timedOut = std::make_shared<std::atomic<bool>>(false);
    const auto child = ChildProcess::start(
        launch, {.output = [output](ProcessStream, QByteArrayView bytes) { output->append(bytes); }});
    if (!child)
        return std::nullopt;
    (*child)->setDeadline(timeout, [child = *child, timedOut] {
        *timedOut = true;
        child->stopTree(std::chrono::milliseconds(500));
    });

    const ProcessExit exit = (*child)->finished().result();
    if (*timedOut || exit != ProcessExit{ProcessExit::Reason::exited, 0})
        return std::nullopt;
    return entries(QString::fromUtf8(*output));
}

std::optional<QStringList> entries(const QString &output)
{
    // Every newline character counts, so CR LF leaves an empty line between.
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    const QStringList lines = output.split(lineBreak);
    const qsizetype begin = lines.lastIndexOf(QLatin1String(beginMarker));
    if (begin < 0)
        return std::nullopt;
    const qsizetype end = lines.indexOf(QLatin1String(endMarker), begin);
    if (end != begin + 2)
        return std::nullopt;
    QStringList result;
    for (const QString &piece : lines.at(begin + 1).split(u':', Qt::SkipEmptyParts)) {
        if (piece.startsWith(u'/'))
            result.append(piece);
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace kestrune::ShellPathProbe
