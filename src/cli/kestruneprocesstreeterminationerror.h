#pragma once

#include <QString>

namespace kestrune {

// Why a process could not be stopped.
struct KestruneProcessTreeTerminationError
{
    enum class Kind {
        invalidPID,
        permissionDenied,
        signalFailed,
        // The pid no longer belongs to the command it was recorded for (another executable, or a
        // process that started after the command), so stopping it could hit an unrelated tree.
        notTheRecordedCommand,
    };

    Kind kind = Kind::invalidPID;
    qint32 pid = 0;
    qint32 errorNumber = 0; // signalFailed

    QString description() const;
    bool operator==(const KestruneProcessTreeTerminationError &) const = default;
};

} // namespace kestrune
