#include "core/kestrunecommandorigin.h"

namespace kestrune {

std::optional<KestruneCommandOrigin> commandOriginFromWireValue(const std::optional<QString> &wireValue)
{
    if (!wireValue)
        return std::nullopt;
    const QString normalized = wireValue->trimmed().toLower();
    if (normalized == QLatin1String(legacyThirdPartyWireValue))
        return KestruneCommandOrigin::thirdParty;
    return fromRawValue<KestruneCommandOrigin>(normalized);
}

} // namespace kestrune
