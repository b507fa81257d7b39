#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// The one date coder of the records shared with the command-line tool: written in UTC with
// milliseconds ("2026-01-02T03:04:05.678Z"), read in the internet date-time form with or without
// fractional seconds and with "Z" or a "+hh:mm" offset. Stricter than Qt::ISODate, which also
// takes date-only and basic forms.
namespace kestrune::ISO8601Coding {

std::optional<QDateTime> date(QStringView text);
// The same form with whole seconds only: a fraction makes the text unreadable.
std::optional<QDateTime> dateWithoutFraction(QStringView text);
QString string(const QDateTime &date);
// Whole seconds, "Z" zone: the timestamp of diagnostics lines.
QString stringWithoutFraction(const QDateTime &date);

} // namespace kestrune::ISO8601Coding

// Dates written as a JSON number of seconds since 2001-01-01T00:00:00Z.
namespace kestrune::ReferenceDate {

// An invalid QDateTime for numbers that name no representable instant.
QDateTime fromSeconds(double secondsSinceReference);
double toSeconds(const QDateTime &date);

} // namespace kestrune::ReferenceDate
