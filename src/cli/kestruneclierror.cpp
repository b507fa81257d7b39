#include "cli/kestruneclierror.h"

#include <QLocale>

namespace kestrune {

KestruneCLIError KestruneCLIError::failedToLaunch(const QString &command, const QString &reason)
{
    return {Kind::failedToLaunch, command, reason, 0};
}

KestruneCLIError KestruneCLIError::timedOut(const QString &command, double seconds)
{
    return {Kind::timedOut, command, {}, seconds};
}

KestruneCLIError KestruneCLIError::cancelled(const QString &command)
{
    return {Kind::cancelled, command, {}, 0};
}

KestruneCLIError KestruneCLIError::binaryNotFound()
{
    return {Kind::binaryNotFound, {}, {}, 0};
}

KestruneCLIError KestruneCLIError::operationCancelled()
{
    return {Kind::operationCancelled, {}, {}, 0};
}

QString KestruneCLIError::description() const
{
    switch (kind) {
    case Kind::failedToLaunch:
        return QStringLiteral("Failed to launch command '") + command + QStringLiteral("': ") + reason;
    case Kind::timedOut:
        return QStringLiteral("Command '") + command + QStringLiteral("' timed out after ")
               + secondsText(seconds) + QStringLiteral(" seconds.");
    case Kind::cancelled:
        return QStringLiteral("Command '") + command + QStringLiteral("' was cancelled.");
    case Kind::binaryNotFound:
        return QStringLiteral("Kestrune CLI binary was not found. Install kestrune or provide a "
                              "custom binary URL.");
    case Kind::operationCancelled:
        return QStringLiteral("The operation was cancelled.");
    }
    return {};
}

QString commandString(const QString &executable, const QStringList &arguments)
{
    return (QStringList{executable} + arguments).join(u' ');
}

QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace kestrune
