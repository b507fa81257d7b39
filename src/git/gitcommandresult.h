#pragma once

#include <QByteArray>
#include <QString>

namespace kestrune {

// The outcome of one finished git run, whatever its exit status. Not trimmed.
struct GitCommandResult
{
    QString stdout;        // standard output, ill-formed UTF-8 replaced by U+FFFD
    QByteArray stdoutData; // standard output exactly as read
    QString stderr;
    qint32 exitCode = 0; // the exit status, or the number of the signal that ended the child

    static GitCommandResult fromText(const QString &stdout, const QString &stderr, qint32 exitCode);
    static GitCommandResult fromData(const QByteArray &stdoutData, const QString &stderr,
                                     qint32 exitCode);

    // What to show for a failed run: the trimmed standard error, else the trimmed standard
    // output, else `fallback` unchanged.
    QString diagnosticMessage(const QString &fallback) const;
};

} // namespace kestrune
