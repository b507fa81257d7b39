#include "cli/kestruneclicommand.h"

namespace kestrune {

QStringList argumentsWith(KestruneCLICommand command, const QStringList &arguments, bool json)
{
    QStringList vector{toRawValue(command)};
    vector += arguments;
    const QString jsonSwitch = QStringLiteral("--json");
    if (json && command != KestruneCLICommand::status && !vector.contains(jsonSwitch)
        && !vector.contains(QStringLiteral("-j"))) {
        vector.append(jsonSwitch);
    }
    return vector;
}

} // namespace kestrune
