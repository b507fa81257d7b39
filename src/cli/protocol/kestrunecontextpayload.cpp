#include "cli/protocol/kestrunecontextpayload.h"

namespace kestrune {

JsonResult<KestruneContextPayload> KestruneContextPayload::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    KestruneContextPayload payload;
    payload.derivedDataPath = r.optionalString(QStringLiteral("derivedDataPath"));
    return r.finish(payload);
}

} // namespace kestrune
