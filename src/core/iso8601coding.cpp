#include "core/iso8601coding.h"

#include <QTimeZone>

#include <cmath>

namespace kestrune::ISO8601Coding {

static bool readDigits(QStringView text, qsizetype &pos, int count, int &value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    return true;
}

static bool expect(QStringView text, qsizetype &pos, char16_t c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

std::optional<QDateTime> date(QStringView text)
{
    qsizetype pos = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month)
        || !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T')
        || !readDigits(text, pos, 2, hour) || !expect(text, pos, u':')
        || !readDigits(text, pos, 2, minute) || !expect(text, pos, u':')
        || !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }

    int milliseconds = 0;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            if (digits < 3)
                milliseconds = milliseconds * 10 + (text[pos].unicode() - u'0');
            ++digits;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        for (int i = digits; i < 3; ++i)
            milliseconds *= 10;
    }

    int offsetSeconds = 0;
    if (expect(text, pos, u'Z')) {
        // UTC
    } else if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        ++pos;
        int offsetHours, offsetMinutes;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, u':')
            || !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const QDate calendarDate(year, month, day);
    if (!calendarDate.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDateTime local(calendarDate, QTime(hour, minute, second, milliseconds),
                          QTimeZone(offsetSeconds));
    return local.toUTC();
}

std::optional<QDateTime> dateWithoutFraction(QStringView text)
{
    // The seconds end at index 19; anything but the zone there is a fraction.
    if (text.size() > 19 && text[19] == u'.')
        return std::nullopt;
    return date(text);
}

QString string(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString stringWithoutFraction(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace kestrune::ISO8601Coding

namespace kestrune::ReferenceDate {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
static constexpr qint64 referenceEpochMilliseconds = 978307200000LL;

QDateTime fromSeconds(double secondsSinceReference)
{
    // About ±3 million years: beyond that QDateTime has no valid value.
    if (!std::isfinite(secondsSinceReference) || std::abs(secondsSinceReference) > 1e14)
        return {};
    const auto milliseconds = qint64(std::llround(secondsSinceReference * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMilliseconds + milliseconds, Qt::UTC);
}

double toSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMilliseconds) / 1000.0;
}

} // namespace kestrune::ReferenceDate
