#include "core/shellpathprobe.h"

#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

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

    QProcess process;
    process.setProgram(shell);
    process.setArguments({QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
                          probeCommand()});
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // An interactive shell must not take over the terminal the application was started from.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted())
        return std::nullopt;

    if (!process.waitForFinished(int(timeout.count()))) {
        process.terminate();
        if (!process.waitForFinished(500)) {
            process.kill();
            process.waitForFinished(-1);
        }
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return entries(QString::fromUtf8(process.readAllStandardOutput()));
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
