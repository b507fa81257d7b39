#include "git/gitcommanderror.h"

namespace kestrune {

QString GitCommandError::description() const
{
    switch (kind) {
    case Kind::launchFailed:
        return launchError.description();
    case Kind::cancelled:
        return QStringLiteral("The operation was cancelled.");
    case Kind::limitExceeded:
        return QStringLiteral("Git printed more output than allowed.");
    }
    return {};
}

} // namespace kestrune
