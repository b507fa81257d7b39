#include "git/credentials/gitcredentialprovisioningerror.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

QString description(GitCredentialProvisioningError error)
{
    using Error = GitCredentialProvisioningError;
    switch (error) {
    case Error::conflictingUnownedCredential:
        return u"This Mac already has a different GitHub credential in its Git credential "
               u"helper, so Git keeps using that one."_s;
    case Error::verificationFailed:
        return u"Kestrune could not verify the GitHub credential after saving it."_s;
    case Error::helperUnavailable:
        return u"The Git credential helper could not complete the request."_s;
    case Error::helperTimedOut:
        return u"The Git credential helper did not respond in time."_s;
    case Error::ownershipRecordUnavailable:
        return u"Kestrune could not access its Git credential ownership record."_s;
    case Error::invalidCredential:
        return u"The GitHub session cannot be stored as a Git credential."_s;
    }
    return {};
}

} // namespace kestrune
