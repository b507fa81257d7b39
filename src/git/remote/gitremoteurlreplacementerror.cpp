#include "git/remote/gitremoteurlreplacementerror.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

QString GitRemoteURLReplacementError::description() const
{
    switch (kind) {
    case Kind::commandFailed:
        return message.isEmpty() ? u"Git could not update the remote URL."_s : message;
    case Kind::staleRepository:
        return u"The selected repository no longer matches the failed Git operation."_s;
    case Kind::staleTarget:
        return u"The remote URL changed after the failed Git operation. "
               u"Retry Sync before changing it."_s;
    case Kind::ambiguousSlot:
        return u"The failed remote URL appears in more than one slot, "
               u"so Kestrune did not change it."_s;
    case Kind::verificationFailed:
        return u"Git reported success, but the requested remote URL slot "
               u"did not change as expected."_s;
    }
    return {};
}

} // namespace kestrune
