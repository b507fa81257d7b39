#include "core/bytecountformatter.h"
#include "core/fileurlcoding.h"
#include "core/iso8601coding.h"
#include "core/jsonreader.h"
#include "core/jsonwriter.h"
#include "core/uuidcoding.h"
#include "support/testsupport.h"

using namespace kestrune;

TEST(ByteCountFormatter, FileSizes)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},          {999, "999 bytes"},     {1000, "1 KB"},
        {1499, "1 KB"},          {1500, "2 KB"},          {999499, "999 KB"},     {999999, "1 MB"},
        {5242880, "5.2 MB"},     {20971520, "21 MB"},     {1000000, "1 MB"},      {1250000, "1.3 MB"},
        {999950000, "1 GB"},     {1234567890, "1.23 GB"}, {2100000000, "2.1 GB"}, {5000000000000, "5 TB"},
        {-2048, "-2 KB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(ByteCountFormatter::fileSize(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(UUIDCoding, CanonicalTextOnly)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c9d-0e1f2a3b4c5d"));
    EXPECT_EQ(UUIDCoding::string(uuid), "0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D");
    EXPECT_EQ(UUIDCoding::uuid(u"0a1b2c3d-4e5f-4a6b-8c9d-0e1f2a3b4c5d"), uuid);
    EXPECT_EQ(UUIDCoding::uuid(u"00000000-0000-0000-0000-000000000000"), QUuid());
    for (const char16_t *text : {u"{0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D}", u"0A1B2C3D4E5F4A6B8C9D0E1F2A3B4C5D",
                                 u"0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5G", u"0A1B2C3D-4E5F-4A6B-8C9D_0E1F2A3B4C5D", u""})
        EXPECT_EQ(UUIDCoding::uuid(text), std::nullopt) << QString::fromUtf16(text).toStdString();
}

TEST(FileURLCoding, LocalPathsOnly)
{
    EXPECT_EQ(FileURLCoding::string("/tmp/a b/c#d.txt"), "file:///tmp/a%20b/c%23d.txt");
    EXPECT_EQ(FileURLCoding::path(u"file:///tmp/a%20b/c%23d.txt"), "/tmp/a b/c#d.txt");
    EXPECT_EQ(FileURLCoding::path(FileURLCoding::string(QStringLiteral("/tmp/é ü/%41"))), QStringLiteral("/tmp/é ü/%41"));
    for (const char16_t *text : {u"/tmp/a", u"https://example.com/a", u"file:relative", u""})
        EXPECT_EQ(FileURLCoding::path(text), std::nullopt) << QString::fromUtf16(text).toStdString();
}

TEST(JsonReader, RecordValueForms)
{
    JsonReader r(test::jsonObject(
        R"({"at":"2026-01-02T03:04:05Z","atFraction":"2026-01-02T03:04:05.5Z","count":9223372036854775807,)"
        R"("ids":["0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D"],"file":"file:///x/y"})"));
    EXPECT_EQ(r.dateWithoutFraction("at"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(r.unsignedInteger("count"), quint64(9223372036854775807ULL));
    EXPECT_EQ(r.uuidList("ids").size(), 1);
    EXPECT_EQ(r.filePath("file"), "/x/y");
    EXPECT_EQ(r.optionalUUID("missing"), std::nullopt);
    EXPECT_TRUE(r.ok());
    r.dateWithoutFraction("atFraction");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->path, "atFraction");

    for (const char *json : {R"({"n":-1})", R"({"n":1.5})", R"({"n":"1"})"}) {
        JsonReader negative(test::jsonObject(json));
        negative.unsignedInteger("n");
        EXPECT_FALSE(negative.ok()) << json;
    }
    JsonReader badList(test::jsonObject(R"({"ids":["0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D",3]})"));
    badList.uuidList("ids");
    ASSERT_FALSE(badList.ok());
    EXPECT_EQ(badList.error()->path, "ids[1]");

    EXPECT_EQ(json::toJsonValue(quint64(9223372036854775807ULL)).toInteger(), 9223372036854775807LL);
}
