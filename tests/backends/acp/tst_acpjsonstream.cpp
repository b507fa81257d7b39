#include "backends/acp/acpjsonstream.h"
#include "support/testsupport.h"

using namespace kestrune;

static QStringList idsOf(const QList<QJsonObject> &objects)
{
    QStringList ids;
    for (const QJsonObject &object : objects)
        ids.append(object.value(u"id"_qs).toVariant().toString());
    return ids;
}

// Feeds the chunks one by one and collects everything delivered.
static QStringList splitting(const QList<QByteArray> &chunks, ACPJSONStream *stream = nullptr)
{
    ACPJSONStream local;
    ACPJSONStream &target = stream ? *stream : local;
    QStringList ids;
    for (const QByteArray &chunk : chunks)
        ids += idsOf(target.append(chunk));
    return ids;
}

TEST(ACPJSONStream, SplitsObjectsWhateverTheChunking)
{
    struct Case
    {
        const char *name;
        QList<QByteArray> chunks;
        QStringList ids;
    };
    const QList<Case> cases{
        {"newline",
         {R"({"id":1})"
          "\n"
          R"({"id":2})"},
         {u"1"_qs, u"2"_qs}},
        {"space", {R"({"id":1} {"id":2})"}, {u"1"_qs, u"2"_qs}},
        {"adjacent", {R"({"id":1}{"id":2})"}, {u"1"_qs, u"2"_qs}},
        {"three chunks", {R"({"i)", R"(d":"a","x":)", R"({}})"}, {u"a"_qs}},
        {"braces in strings", {R"({"id":"}{","t":"{"})"}, {u"}{"_qs}},
        {"escaped quote", {R"({"id":"a\"}b"})"}, {u"a\"}b"_qs}},
        {"escaped backslash last", {R"({"id":"a\\"})"}, {u"a\\"_qs}},
        {"chunk ends after backslash", {R"({"id":"a\)", R"("}"})"}, {u"a\"}"_qs}},
        {"banner first", {"opencode v1.2 starting...\n", R"({"id":1})"}, {u"1"_qs}},
        {"pretty printed",
         {"{\n  \"id\": 5,\n  \"p\": {\n    \"a\": [1, 2]\n  }\n}\n"},
         {u"5"_qs}},
        {"top-level array", {R"([{"id":1},{"id":2}])"}, {u"1"_qs, u"2"_qs}},
        {"bare values dropped", {"42 null \"text\"\n", R"({"id":3})"}, {u"3"_qs}},
        {"non-ascii inside", {"{\"id\":\"\xC3\xA9", "\xE2\x82\xAC}\"}"}, {u"é€}"_qs}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitting(c.chunks), c.ids) << c.name;
}

TEST(ACPJSONStream, KeepsOnlyAnIncompleteObjectBuffered)
{
    ACPJSONStream stream;
    EXPECT_TRUE(stream.append(" \t\r\n").isEmpty());
    EXPECT_EQ(stream.bufferedByteCount(), 0);
    EXPECT_TRUE(stream.append("no braces at all").isEmpty());
    EXPECT_EQ(stream.bufferedByteCount(), 0);

    EXPECT_TRUE(stream.append(R"(junk {"id":1,)").isEmpty());
    EXPECT_EQ(stream.bufferedByteCount(), qsizetype(strlen(R"({"id":1,)")));
    EXPECT_EQ(idsOf(stream.append(R"("x":2} tail)")), QStringList{u"1"_qs});
    EXPECT_EQ(stream.bufferedByteCount(), 0);
}

TEST(ACPJSONStream, SkipsAnUnparsableObjectAndKeepsDelivering)
{
    ACPJSONStream stream;
    // Balanced braces around text that is not JSON stall nothing.
    EXPECT_EQ(splitting({R"({not json} {"id":1})", R"({"id" 3}{"id":2})"}, &stream),
              (QStringList{u"1"_qs, u"2"_qs}));
    EXPECT_EQ(stream.bufferedByteCount(), 0);
}

TEST(ACPJSONStream, ResumesTheScanOfALargeObjectAcrossManyChunks)
{
    QByteArray object = R"({"id":9,"text":")";
    object += QByteArray(200'000, 'x') + R"(\"{}\\"})";
    ACPJSONStream stream;
    QStringList ids;
    for (qsizetype at = 0; at < object.size(); at += 1000)
        ids += idsOf(stream.append(object.mid(at, 1000)));
    EXPECT_EQ(ids, QStringList{u"9"_qs});
    EXPECT_EQ(stream.bufferedByteCount(), 0);
}
