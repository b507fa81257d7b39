#include "chat/jsonlines.h"
#include "core/zstdcodec.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QTemporaryDir>

using namespace kestrune;
using namespace Qt::StringLiterals;

class JSONLinesTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(name);
        test::writeFile(path, contents);
        return path;
    }

    QString writeCompressed(const QString &name, const QByteArray &contents)
    {
        const auto compressed = ZstdCodec().compress(contents);
        EXPECT_TRUE(compressed);
        return write(name, compressed.value_or(QByteArray()));
    }

    // The "id" of every object visited, in order.
    static QStringList ids(const QString &path,
                           std::expected<void, JSONLines::Error> *result = nullptr,
                           int stopAfter = -1)
    {
        QStringList seen;
        const auto outcome = JSONLines::forEachObject(path, [&](const QJsonObject &object) {
            seen.append(object.value(u"id").toVariant().toString());
            return seen.size() != stopAfter;
        });
        if (result)
            *result = outcome;
        return seen;
    }

    static std::optional<QString> matchingId(const QString &path, bool reverse)
    {
        return JSONLines::firstMatch(path, reverse,
                                     [](const QJsonObject &object) -> std::optional<QString> {
                                         if (!object.value(u"match").toBool())
                                             return std::nullopt;
                                         return object.value(u"id").toString();
                                     });
    }

    QTemporaryDir m_dir;
};

static const QByteArray mixedLines = "{\"id\":\"a\"}\n"
                                     "not json\n"
                                     "\n"
                                     "[{\"id\":\"array\"}]\n"
                                     "\"text\"\n"
                                     "{\"id\":\"b\"}\r\n"
                                     "{\"id\":\"c\"}";

TEST_F(JSONLinesTest, VisitsTheObjectsOfPlainAndCompressedFiles)
{
    std::expected<void, JSONLines::Error> result;
    EXPECT_EQ(ids(write(u"plain.jsonl"_s, mixedLines), &result),
              (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_TRUE(result);
    EXPECT_EQ(ids(writeCompressed(u"packed.jsonl.zst"_s, mixedLines), &result),
              (QStringList{u"a"_s, u"b"_s, u"c"_s}))
        << "a last line without a line feed is visited";
    EXPECT_TRUE(result);
    EXPECT_TRUE(ids(write(u"arrays.jsonl"_s, "[1]\n[{\"id\":\"x\"}]\n")).isEmpty());
    EXPECT_TRUE(ids(write(u"empty.jsonl.zst"_s, QByteArray()), &result).isEmpty());
    EXPECT_TRUE(result);

    // Only the exact extension "zst" means compressed.
    EXPECT_TRUE(
        ids(write(u"upper.ZST"_s, ZstdCodec().compress(QByteArray("{\"id\":\"z\"}\n")).value()))
            .isEmpty());
}

TEST_F(JSONLinesTest, StopsWhenTheVisitorSaysSo)
{
    QByteArray many;
    for (int i = 0; i < 100000; ++i)
        many += "{\"id\":\"" + QByteArray::number(i) + "\"}\n";
    EXPECT_EQ(ids(write(u"plain.jsonl"_s, many), nullptr, 2), (QStringList{u"0"_s, u"1"_s}));
    std::expected<void, JSONLines::Error> result;
    EXPECT_EQ(ids(writeCompressed(u"packed.zst"_s, many), &result, 1), QStringList{u"0"_s});
    EXPECT_TRUE(result);
}

TEST_F(JSONLinesTest, ReportsUnreadableFiles)
{
    std::expected<void, JSONLines::Error> result;
    EXPECT_TRUE(
        ids(write(u"latin1.jsonl"_s, "{\"id\":\"a\"}\n{\"id\":\"caf\xe9\"}\n"), &result).isEmpty())
        << "nothing is visited before the encoding check";
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), JSONLines::Error(JSONLines::ReadError::notUTF8));

    ids(m_dir.filePath(u"missing.jsonl"_s), &result);
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<JSONLines::FileError>(result.error()));

    ids(m_dir.filePath(u"missing.zst"_s), &result);
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<JSONLines::FileError>(result.error()));

    ids(write(u"garbage.zst"_s, "this is not zstd data"), &result);
    ASSERT_FALSE(result);
    ASSERT_TRUE(std::holds_alternative<ZstdError>(result.error()));
    EXPECT_EQ(std::get<ZstdError>(result.error()).kind, ZstdError::Kind::corruptInput);
}

TEST_F(JSONLinesTest, TruncatedCompressedFileFailsAfterTheLinesBeforeTheCut)
{
    QByteArray lines;
    for (int i = 0; i < 20000; ++i)
        lines += "{\"id\":\"" + QByteArray::number(i) + "\",\"pad\":\""
                 + QByteArray(40, char('a' + i % 26)) + "\"}\n";
    const QByteArray compressed = ZstdCodec().compress(lines).value();
    std::expected<void, JSONLines::Error> result;
    const QStringList seen
        = ids(write(u"cut.zst"_s, compressed.first(compressed.size() / 2)), &result);
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<ZstdError>(result.error()));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_LT(seen.size(), 20000);
    for (qsizetype i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], QString::number(i)) << "complete lines in order, no partial line";
}

TEST_F(JSONLinesTest, FirstMatchScansForwardOrFromTheEnd)
{
    const QByteArray lines = "{\"id\":\"1\",\"match\":true}\n"
                             "{\"id\":\"2\"}\n"
                             "broken\n"
                             "{\"id\":\"3\",\"match\":true}\n"
                             "{\"id\":\"4\"}";
    for (const QString &path :
         {write(u"plain.jsonl"_s, lines), writeCompressed(u"packed.zst"_s, lines)}) {
        EXPECT_EQ(matchingId(path, false), u"1"_s) << path.toStdString();
        EXPECT_EQ(matchingId(path, true), u"3"_s) << path.toStdString();
    }
    EXPECT_EQ(matchingId(write(u"none.jsonl"_s, "{\"id\":\"1\"}\n"), true), std::nullopt);
    EXPECT_EQ(matchingId(write(u"latin1.jsonl"_s, "{\"id\":\"\xe9\",\"match\":true}\n"), false),
              std::nullopt);
    EXPECT_EQ(matchingId(m_dir.filePath(u"missing.zst"_s), true), std::nullopt);

    QByteArray longer = lines + '\n';
    for (int i = 0; i < 20000; ++i)
        longer += "{\"id\":\"" + QByteArray::number(i) + "\",\"pad\":\""
                  + QByteArray(40, char('a' + i % 26)) + "\"}\n";
    const QByteArray compressed = ZstdCodec().compress(longer).value();
    EXPECT_EQ(matchingId(write(u"cut.zst"_s, compressed.first(compressed.size() * 3 / 4)), true),
              u"3"_s)
        << "a damaged end stops the scan quietly; the lines before it still count";
}

// The reverse reader of a compressed file keeps only its newest 32 MiB of lines.
TEST_F(JSONLinesTest, ReverseScanOfCompressedFileBeyondItsWindow)
{
    const QByteArray pad(33 * 1024 * 1024, 'x');

    // Both matches are dropped from the window by the large line after them: the whole file is
    // scanned again and the newest of them wins.
    const QString dropped = writeCompressed(
        u"dropped.zst"_s, "{\"id\":\"older\",\"match\":true}\n{\"id\":\"newer\",\"match\":true}\n"
                          "{\"pad\":\""
                              + pad + "\"}\n{\"id\":\"last\"}\n");
    EXPECT_EQ(matchingId(dropped, true), u"newer"_s);

    // The newest line is kept even when it alone is larger than the window.
    const QString newestLarge = writeCompressed(
        u"large.zst"_s,
        "{\"id\":\"older\",\"match\":true}\n{\"id\":\"newest\",\"match\":true,\"pad\":\"" + pad
            + "\"}");
    EXPECT_EQ(matchingId(newestLarge, true), u"newest"_s);

    // Many small lines: more than a thousand are dropped and compacted away; the newest match
    // inside the window is found without a second pass.
    QByteArray small;
    const QByteArray filler = "{\"pad\":\"" + QByteArray(1000, 'y') + "\"}\n";
    small += "{\"id\":\"first\",\"match\":true}\n";
    for (int i = 0; i < 34000; ++i) {
        small += filler;
        if (i == 33990)
            small += "{\"id\":\"recent\",\"match\":true}\n";
    }
    EXPECT_EQ(matchingId(writeCompressed(u"small.zst"_s, small), true), u"recent"_s);
}
