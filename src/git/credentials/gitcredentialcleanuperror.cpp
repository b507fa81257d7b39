#include "git/credentials/gitcredentialcleanuperror.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

QString GitCredentialCleanupError::description() const
{
    switch (kind) {
    case Kind::incomplete:
        return u"Kestrune could not remove the GitHub credential it saved for Git. Try again."_s;
    case Kind::ownershipRecordsUnavailable:
        return u"Kestrune could not read its Git credential ownership records to finish "
               u"cleanup."_s;
    }
    return {};
}

} // namespace kestrune
