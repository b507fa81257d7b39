#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// The error of the command-line tool client. `command` names the command as the raiser knows it:
// a command string (see commandString()) or a bare command word.
struct KestruneCLIError
{
    enum class Kind {
        failedToLaunch,
        timedOut,
        cancelled,
        binaryNotFound,
        // The caller's stop token was stopped (the counterpart of a cancelled task).
        operationCancelled,
    };

    Kind kind = Kind::failedToLaunch;
    QString command;
    QString reason;      // failedToLaunch
    double seconds = 0;  // timedOut

    static KestruneCLIError failedToLaunch(const QString &command, const QString &reason);
    static KestruneCLIError timedOut(const QString &command, double seconds);
    static KestruneCLIError cancelled(const QString &command);
    static KestruneCLIError binaryNotFound();
    static KestruneCLIError operationCancelled();

    // The user-readable description, also stored as a failed command's description.
    QString description() const;
    bool operator==(const KestruneCLIError &) const = default;
};

// The executable's path and the arguments joined with single spaces, unquoted; it names a
// command in errors only.
QString commandString(const QString &executable, const QStringList &arguments);

// Seconds in the shortest form that reads back as the same number, always with a fraction
// ("30.0", "0.25").
QString secondsText(double seconds);

} // namespace kestrune
