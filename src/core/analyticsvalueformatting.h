#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Shapes values before they become usage-analytics properties. Lengths are in user-perceived
// characters.
namespace kestrune::AnalyticsValueFormatting {

inline constexpr qsizetype maximumLength = 96;

// The values joined with "+" for as long as the joined text stays within `limit`; the first
// value that would pass it ends the join. None when nothing fits.
std::optional<QString> boundedJoin(const QStringList &values, qsizetype limit);
// Whole days from `installedAt` to `now`; 0 for an installation time in the future.
qint64 installAgeDays(const QDateTime &installedAt, const QDateTime &now);

} // namespace kestrune::AnalyticsValueFormatting
