#include "git/credentials/gitcredentialreceiptstoring.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

QString description(GitCredentialReceiptStoreError error)
{
    switch (error) {
    case GitCredentialReceiptStoreError::unavailable:
        return u"Kestrune could not access its Git credential ownership record."_s;
    }
    return {};
}

} // namespace kestrune
