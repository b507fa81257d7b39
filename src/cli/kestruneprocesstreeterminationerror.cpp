#include "cli/kestruneprocesstreeterminationerror.h"

namespace kestrune {

QString KestruneProcessTreeTerminationError::description() const
{
    const QString prefix = QStringLiteral("Cannot stop process ") + QString::number(pid);
    switch (kind) {
    case Kind::invalidPID:
        return prefix + QStringLiteral(": invalid PID.");
    case Kind::permissionDenied:
        return prefix + QStringLiteral(": permission denied.");
    case Kind::signalFailed:
        return prefix + QStringLiteral(": kill failed with errno ") + QString::number(errorNumber) + u'.';
    case Kind::notTheRecordedCommand:
        return prefix + QStringLiteral(": it no longer runs the recorded command.");
    }
    return prefix;
}

} // namespace kestrune
