#include "core/iso8601coding.h"
#include "core/jsonreader.h"
#include "support/testsupport.h"

#include <QTimeZone>

#include <limits>

using namespace kestrune;

static QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(ISO8601Coding, ReadsTheAcceptedForms)
{
    EXPECT_EQ(ISO8601Coding::date(u"2026-01-02T03:04:05.678Z"), utc(2026, 1, 2, 3, 4, 5, 678));
    EXPECT_EQ(ISO8601Coding::date(u"2026-01-02T03:04:05Z"), utc(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(ISO8601Coding::date(u"2026-01-02T05:04:05+02:00"), utc(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(ISO8601Coding::date(u"2026-01-02T05:04:05.678+02:00"), utc(2026, 1, 2, 3, 4, 5, 678));
    EXPECT_EQ(ISO8601Coding::date(u"2026-01-01T22:04:05-05:00"), utc(2026, 1, 2, 3, 4, 5));
    EXPECT_EQ(ISO8601Coding::date(u"2026-01-02T03:04:05.6Z"), utc(2026, 1, 2, 3, 4, 5, 600));
}

TEST(ISO8601Coding, RejectsOtherForms)
{
    for (const char16_t *text : {u"2026-01-02", u"", u"yesterday", u"2026-13-45T99:99:99.999Z",
                                 u"2026-02-30T00:00:00Z", u"2026-01-02 03:04:05Z", u"2026-01-02T03:04:05",
                                 u"2026-01-02T03:04:05.Z", u"2026-01-02T03:04:05+0200", u"20260102T030405Z",
                                 u"2026-01-02T03:04:05Zjunk", u"2026-01-02t03:04:05z"}) {
        EXPECT_EQ(ISO8601Coding::date(text), std::nullopt) << QString::fromUtf16(text).toStdString();
    }
}

TEST(ISO8601Coding, WritesUtcWithMilliseconds)
{
    EXPECT_EQ(ISO8601Coding::string(utc(2026, 1, 2, 3, 4, 5, 678)), "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(ISO8601Coding::string(utc(2026, 1, 2, 3, 4, 5)), "2026-01-02T03:04:05.000Z");
    const QDateTime offset(QDate(2026, 1, 2), QTime(5, 4, 5, 1), QTimeZone(7200));
    EXPECT_EQ(ISO8601Coding::string(offset), "2026-01-02T03:04:05.001Z");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(ISO8601Coding::date(ISO8601Coding::string(now)), now);
}

TEST(ISO8601Coding, DecodingStrategyNamesTheText)
{
    JsonReader r(test::jsonObject(R"({"at": "yesterday"})"));
    r.date(QStringLiteral("at"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->message, "Expected ISO-8601 timestamp, got yesterday");
    EXPECT_EQ(r.error()->path, "at");
}

TEST(ReferenceDate, SecondsSince2001)
{
    EXPECT_EQ(ReferenceDate::fromSeconds(0), utc(2001, 1, 1, 0, 0, 0));
    EXPECT_EQ(ReferenceDate::fromSeconds(1.5), utc(2001, 1, 1, 0, 0, 1, 500));
    EXPECT_DOUBLE_EQ(ReferenceDate::toSeconds(utc(2001, 1, 2, 0, 0, 0)), 86400.0);
    EXPECT_FALSE(ReferenceDate::fromSeconds(1e300).isValid());
    EXPECT_FALSE(ReferenceDate::fromSeconds(std::numeric_limits<double>::quiet_NaN()).isValid());
}
