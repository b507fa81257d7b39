#include "git/gitcommandresult.h"

#include "core/utf8.h"

namespace kestrune {

GitCommandResult GitCommandResult::fromText(const QString &stdout, const QString &stderr,
                                            qint32 exitCode)
{
    return {stdout, stdout.toUtf8(), stderr, exitCode};
}

GitCommandResult GitCommandResult::fromData(const QByteArray &stdoutData, const QString &stderr,
                                            qint32 exitCode)
{
    return {Utf8::decode(stdoutData), stdoutData, stderr, exitCode};
}

QString GitCommandResult::diagnosticMessage(const QString &fallback) const
{
    if (const QString error = stderr.trimmed(); !error.isEmpty())
        return error;
    if (const QString output = stdout.trimmed(); !output.isEmpty())
        return output;
    return fallback;
}

} // namespace kestrune
