#include "cli/protocol/kestrunestatusjsonparser.h"

namespace kestrune {

KestruneStatusJSONParser::Output KestruneStatusJSONParser::parse(const QString &stdout) const
{
    const JsonResult<QJsonObject> object = JsonReader::parseObject(stdout.trimmed().toUtf8());
    if (!object)
        return std::nullopt;
    JsonResult<KestruneProjectStatusSnapshot> snapshot = KestruneProjectStatusSnapshot::fromJson(*object);
    return snapshot ? std::optional(std::move(*snapshot)) : std::nullopt;
}

} // namespace kestrune
