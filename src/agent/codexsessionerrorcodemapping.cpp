#include "agent/codexsessionerrorcodemapping.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace kestrune::CodexSessionErrorCodeMapping {

std::optional<Variant> variant(const QJsonValue &codexErrorInfo)
{
    if (codexErrorInfo.isString())
        return Variant{codexErrorInfo.toString(), std::nullopt};
    if (!codexErrorInfo.isObject())
        return std::nullopt;
    const QJsonObject object = codexErrorInfo.toObject();
    QStringList keys = object.keys();
    if (keys.isEmpty())
        return std::nullopt;
    std::sort(keys.begin(), keys.end());
    const QJsonValue details = object.value(keys.first());
    return Variant{keys.first(),
                   details.isObject() ? std::optional(details.toObject()) : std::nullopt};
}

static std::optional<SessionError::Code> code(const QString &variantName)
{
    using C = SessionError::Code;
    static const QSet<QString> usageLimits{QStringLiteral("usageLimitExceeded"),
                                           QStringLiteral("apiKeySpendLimitExceeded"),
                                           QStringLiteral("projectSpendLimitExceeded"),
                                           QStringLiteral("organizationSpendLimitExceeded")};
    if (usageLimits.contains(variantName))
        return C::rateLimit;
    if (variantName == u"contextWindowExceeded")
        return C::contextLength;
    if (variantName == u"serverOverloaded")
        return C::apiOverloaded;
    if (variantName == u"unauthorized")
        return C::authentication;
    if (variantName == u"badRequest")
        return C::invalidRequest;
    if (variantName == u"sandboxError")
        return C::toolError;
    return std::nullopt;
}

// Only integral numbers within the int range count as a status.
static std::optional<int> httpStatus(const std::optional<QJsonObject> &payload)
{
    if (!payload)
        return std::nullopt;
    const QJsonValue value = payload->value(QStringLiteral("httpStatusCode"));
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (!value.isDouble() || a != b || a < std::numeric_limits<int>::min()
        || a > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return int(a);
}

std::optional<Classification> classify(const QJsonValue &codexErrorInfo)
{
    const std::optional<Variant> found = variant(codexErrorInfo);
    if (!found)
        return std::nullopt;
    const std::optional<int> status = httpStatus(found->payload);
    return Classification{
        SessionError::mostSpecific({code(found->name), SessionError::codeForHTTPStatus(status)}),
        status};
}

} // namespace kestrune::CodexSessionErrorCodeMapping
