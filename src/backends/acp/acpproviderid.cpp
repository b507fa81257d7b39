#include "backends/acp/acpproviderid.h"

namespace kestrune {

JsonResult<ACPProviderID> ACPProviderID::fromJson(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        return std::unexpected(JsonError{JsonError::Kind::typeMismatch, path,
                                         QStringLiteral("Expected to decode String")});
    return ACPProviderID{value.toString()};
}

} // namespace kestrune
