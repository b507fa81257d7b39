#include "git/credentials/gitcredentialstoreerror.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

QString description(GitCredentialStoreError error)
{
    switch (error) {
    case GitCredentialStoreError::invalidField:
        return u"The Git credential contains an invalid field."_s;
    case GitCredentialStoreError::helperFailure:
        return u"The configured Git credential helper could not complete the request."_s;
    case GitCredentialStoreError::malformedResponse:
        return u"The configured Git credential helper returned an invalid response."_s;
    case GitCredentialStoreError::timedOut:
        return u"The configured Git credential helper did not respond in time."_s;
    }
    return {};
}

} // namespace kestrune
