#include "agent/sessionstate/crowdmessagepayload.h"

namespace kestrune {

int CrowdMessagePayload::colorSlot(QStringView name)
{
    qint64 sum = 0;
    for (const char32_t scalar : name.toUcs4())
        sum += scalar;
    return int(sum % 5);
}

JsonResult<CrowdMessagePayload> CrowdMessagePayload::fromJson(const QJsonValue &value,
                                                              const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CrowdMessagePayload p;
    p.author = r.string(QStringLiteral("author"));
    p.kind = r.enumeration<Kind>(QStringLiteral("kind"));
    p.source = r.string(QStringLiteral("source"));
    return r.finish(std::move(p));
}

QJsonObject CrowdMessagePayload::toJson() const
{
    return QJsonObject{{QStringLiteral("author"), author},
                       {QStringLiteral("kind"), toRawValue(kind)},
                       {QStringLiteral("source"), source}};
}

} // namespace kestrune
