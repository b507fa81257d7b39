#include "chat/transcripttimestamp.h"
#include "core/iso8601coding.h"
#include "support/testsupport.h"

using namespace kestrune;
using namespace Qt::StringLiterals;

TEST(TranscriptTimestamp, PrefixesTheCurrentTime)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QString stamped = TranscriptTimestamp::prefix(QString());
    ASSERT_EQ(stamped.size(), TranscriptTimestamp::minimumStampLength + 1);
    EXPECT_TRUE(stamped.endsWith(u"Z "));
    const auto date = ISO8601Coding::date(stamped.first(TranscriptTimestamp::minimumStampLength));
    ASSERT_TRUE(date);
    EXPECT_GE(*date, before);
    EXPECT_LE(*date, QDateTime::currentDateTimeUtc());

    const QString line = u"[STDIN] {\"type\":\"user\"}\n"_s;
    EXPECT_EQ(TranscriptTimestamp::strippingStamp(TranscriptTimestamp::prefix(line)), line);
}

TEST(TranscriptTimestamp, StripsOnlyStampedTaggedLines)
{
    const QString stamp = u"2026-09-02T12:00:00.123Z"_s;
    const std::pair<QString, QString> cases[] = {
        {stamp + u" [STDIN] {\"a\":1}"_s, u"[STDIN] {\"a\":1}"_s},
        {stamp + u" [STDOUT] x"_s, u"[STDOUT] x"_s},
        {stamp + u" [STDERR] x"_s, u"[STDERR] x"_s},
        {stamp + u" [EVENT] x"_s, u"[EVENT] x"_s},
        {stamp + u" [STDOUT-drain] x"_s, u"[STDOUT-drain] x"_s},
        {stamp + u" [STDOUT]"_s, stamp + u" [STDOUT]"_s},         // a tag needs its blank
        {u"[STDOUT] {\"a\":1}"_s, u"[STDOUT] {\"a\":1}"_s},       // no stamp
        {stamp + u" free text"_s, stamp + u" free text"_s},       // no direction tag
        {u"12345 [EVENT] x"_s, u"12345 [EVENT] x"_s},             // blank before position 23
        {stamp, stamp},                                           // exactly 24 characters
        {u"99999999999999999999999 [EVENT] x"_s, u"[EVENT] x"_s}, // the stamp is not parsed
        {u"x026-09-02T12:00:00.123Z [EVENT] x"_s, u"x026-09-02T12:00:00.123Z [EVENT] x"_s},
        {QString(), QString()},
        {u"٢026-09-02T12:00:00.123Z [EVENT] x"_s, u"[EVENT] x"_s}, // any number character
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(TranscriptTimestamp::strippingStamp(line), expected) << line.toStdString();
}
