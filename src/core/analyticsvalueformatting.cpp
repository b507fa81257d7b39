#include "core/analyticsvalueformatting.h"

#include "core/graphemes.h"

namespace kestrune::AnalyticsValueFormatting {

std::optional<QString> boundedJoin(const QStringList &values, qsizetype limit)
{
    QString result;
    for (const QString &value : values) {
        // Counted whole: a value starting with a combining mark joins the "+" before it.
        QString candidate = result.isEmpty() ? value : result + u'+' + value;
        if (Graphemes::count(candidate) > limit)
            break;
        result = std::move(candidate);
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

qint64 installAgeDays(const QDateTime &installedAt, const QDateTime &now)
{
    const qint64 days = installedAt.msecsTo(now) / (qint64(86400) * 1000);
    return days < 0 ? 0 : days;
}

} // namespace kestrune::AnalyticsValueFormatting
