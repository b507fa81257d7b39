#include "cli/protocol/kestrunecontextjsonparser.h"

#include <QRegularExpression>

namespace kestrune {

static std::optional<KestruneContextPayload> decode(const QString &text)
{
    const JsonResult<QJsonObject> object = JsonReader::parseObject(text.toUtf8());
    if (!object)
        return std::nullopt;
    JsonResult<KestruneContextPayload> payload = KestruneContextPayload::fromJson(*object);
    return payload ? std::optional(*payload) : std::nullopt;
}

KestruneContextJSONParser::Output KestruneContextJSONParser::parse(const QString &stdout) const
{
    const QString trimmed = stdout.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (std::optional<KestruneContextPayload> whole = decode(trimmed))
        return whole;
    static const QRegularExpression lineBreak(
        QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    for (const QString &line : trimmed.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString candidate = line.trimmed();
        if (candidate.isEmpty())
            continue;
        if (std::optional<KestruneContextPayload> payload = decode(candidate))
            return payload;
    }
    return std::nullopt;
}

} // namespace kestrune
