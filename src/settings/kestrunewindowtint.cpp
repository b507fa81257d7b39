#include "settings/kestrunewindowtint.h"

namespace kestrune {

KestruneWindowTint kestruneWindowTint(QStringView)
{
    return KestruneWindowTint::kestrune;
}

QString displayName(KestruneWindowTint)
{
    return QStringLiteral("Copenhagen");
}

} // namespace kestrune
