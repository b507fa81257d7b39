#include "git/credentials/gitcredential.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

QString GitCredential::description() const
{
    return u"GitCredential(host: "_s + host + u", login: "_s + login + u", secret: <redacted>)"_s;
}

} // namespace kestrune
