#include "settings/defaultssuite.h"

#include "support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QTemporaryDir>

#include <cmath>

#include <thread>
#include <vector>

using namespace kestrune;
using test::readFile;
using test::writeFile;

class DefaultsSuiteTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("suite.json")); }
    QStringList filesInDirectory() const
    {
        return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(DefaultsSuiteTest, ValuesKeepTheirTypesThroughTheFile)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC);
    const QVariantMap values{
        {QStringLiteral("text"), QStringLiteral("ünïcode")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("big"), QVariant(qint64(9007199254740993))}, // not exact as a double
        {QStringLiteral("whole real"), 2.0},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("data"), QByteArray("\x00\xff{}", 4)},
        {QStringLiteral("date"), date},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(1), false}},
        {QStringLiteral("dictionary"),
         QVariantMap{{QStringLiteral("inner"), QVariantMap{{QStringLiteral("x"), 1.5}}}}},
    };
    {
        DefaultsSuite writer(path());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            writer.setValue(it.key(), it.value());
    }

    const DefaultsSuite reader(path());
    EXPECT_EQ(reader.dictionaryRepresentation(), values);
    EXPECT_EQ(reader.object(QStringLiteral("whole real")).typeId(), QMetaType::Double);
    EXPECT_EQ(reader.object(QStringLiteral("big")).toLongLong(), 9007199254740993);
    EXPECT_EQ(reader.object(QStringLiteral("date")).toDateTime(), date);
    // Only the user may read the preferences.
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(DefaultsSuiteTest, TypedReadsOfMissingAndWrongTypedValues)
{
    DefaultsSuite suite(path());
    suite.setValue(QStringLiteral("text"), QStringLiteral("7"));
    suite.setValue(QStringLiteral("integer"), 42);
    suite.setValue(QStringLiteral("real"), 2.75);
    suite.setValue(QStringLiteral("flag"), true);
    suite.setValue(QStringLiteral("mixed list"), QVariantList{QStringLiteral("a"), 1});
    suite.setValue(QStringLiteral("texts"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    suite.setValue(QStringLiteral("mixed map"),
                   QVariantMap{{QStringLiteral("a"), QStringLiteral("x")},
                               {QStringLiteral("b"), 2}});

    // Numbers read as text; nothing else does.
    EXPECT_EQ(suite.string(QStringLiteral("integer")), QStringLiteral("42"));
    EXPECT_EQ(suite.string(QStringLiteral("real")), QStringLiteral("2.75"));
    EXPECT_EQ(suite.string(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(suite.string(QStringLiteral("missing")), std::nullopt);
    // A text is not a flag or a number, even when it looks like one.
    EXPECT_FALSE(suite.boolean(QStringLiteral("text")));
    EXPECT_FALSE(suite.boolean(QStringLiteral("integer")));
    EXPECT_EQ(suite.integer(QStringLiteral("text")), 0);
    EXPECT_EQ(suite.integer(QStringLiteral("real")), 2);
    EXPECT_EQ(suite.real(QStringLiteral("integer")), 42.0);
    EXPECT_EQ(suite.real(QStringLiteral("flag")), 0.0);
    EXPECT_EQ(suite.stringList(QStringLiteral("mixed list")), std::nullopt);
    EXPECT_EQ(suite.stringList(QStringLiteral("texts")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(suite.stringDictionary(QStringLiteral("mixed map")), std::nullopt);
    EXPECT_TRUE(suite.dictionary(QStringLiteral("mixed map")).has_value());
    EXPECT_EQ(suite.data(QStringLiteral("text")), std::nullopt);
}

TEST_F(DefaultsSuiteTest, RefusesValuesItCannotKeep)
{
    DefaultsSuite suite(path());
    suite.setValue(QStringLiteral("nan"), std::nan(""));
    suite.setValue(QStringLiteral("point"), QPoint(1, 2));
    suite.setValue(QStringLiteral("list with a point"), QVariantList{QPoint(1, 2)});
    EXPECT_TRUE(suite.dictionaryRepresentation().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(DefaultsSuiteTest, SharedHandleIsOnePerFile)
{
    const auto first = DefaultsSuite::named(QStringLiteral("net.example"), dir.path());
    const auto second = DefaultsSuite::named(QStringLiteral("net.example"), dir.path() + "/.");
    EXPECT_EQ(first, second);
    first->setValue(QStringLiteral("k"), 1);
    EXPECT_EQ(second->integer(QStringLiteral("k")), 1);
    EXPECT_EQ(first->filePath(), dir.filePath(QStringLiteral("net.example.json")));

    for (const QString &name : {QString(), QStringLiteral(".."), QStringLiteral("a/b")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(DefaultsSuite::named(name, dir.path()), nullptr);
    }
}

TEST_F(DefaultsSuiteTest, WritesKeepWhatAnotherProcessWrote)
{
    // Separate handles keep separate copies in memory, as separate processes do.
    DefaultsSuite first(path());
    DefaultsSuite second(path());
    first.setValue(QStringLiteral("a"), 1);
    second.setValue(QStringLiteral("b"), 2);
    first.remove(QStringLiteral("missing"));
    first.setValue(QStringLiteral("c"), 3);

    const DefaultsSuite reader(path());
    EXPECT_EQ(reader.dictionaryRepresentation(),
              (QVariantMap{{QStringLiteral("a"), qint64(1)},
                           {QStringLiteral("b"), qint64(2)},
                           {QStringLiteral("c"), qint64(3)}}));
    second.synchronize();
    EXPECT_EQ(second.integer(QStringLiteral("c")), 3);
}

TEST_F(DefaultsSuiteTest, ConcurrentWritersThroughSeparateHandlesLoseNothing)
{
    constexpr int writers = 4;
    constexpr int keysEach = 15;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([this, w] {
            DefaultsSuite suite(path());
            for (int k = 0; k < keysEach; ++k)
                suite.setValue(QStringLiteral("w%1.k%2").arg(w).arg(k), k);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(DefaultsSuite(path()).dictionaryRepresentation().size(), writers * keysEach);
}

TEST_F(DefaultsSuiteTest, ReadsNeverWrite)
{
    writeFile(path(), R"({"n": {"integer": 1}})");
    const QDateTime modified = QFileInfo(path()).lastModified();
    DefaultsSuite suite(path());
    suite.string(QStringLiteral("n"));
    suite.boolean(QStringLiteral("missing"));
    suite.synchronize();
    EXPECT_EQ(QFileInfo(path()).lastModified(), modified);
    EXPECT_EQ(filesInDirectory(), QStringList{QStringLiteral("suite.json")});

    DefaultsSuite absent(dir.filePath(QStringLiteral("absent.json")));
    absent.object(QStringLiteral("x"));
    EXPECT_FALSE(QFileInfo::exists(absent.filePath()));
}

TEST_F(DefaultsSuiteTest, CorruptFileIsMovedAsideNotOverwritten)
{
    writeFile(path(), "{\"kestrune.autoCommit\": {\"bool\": tru");
    DefaultsSuite suite(path());
    EXPECT_TRUE(suite.dictionaryRepresentation().isEmpty());

    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("suite.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(aside.first())), "{\"kestrune.autoCommit\": {\"bool\": tru");

    suite.setValue(QStringLiteral("fresh"), true);
    EXPECT_TRUE(DefaultsSuite(path()).boolean(QStringLiteral("fresh")));
}

TEST_F(DefaultsSuiteTest, CorruptFileWrittenLaterIsMovedAsideOnTheNextWrite)
{
    DefaultsSuite suite(path());
    suite.setValue(QStringLiteral("a"), 1);
    writeFile(path(), "[1, 2, 3]"); // another program's doing
    suite.setValue(QStringLiteral("b"), 2);

    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("suite.json.corrupt-*")}).size(), 1);
    EXPECT_EQ(DefaultsSuite(path()).dictionaryRepresentation(),
              (QVariantMap{{QStringLiteral("b"), qint64(2)}}));
}

TEST_F(DefaultsSuiteTest, UnreadableEntriesSurviveRewrites)
{
    writeFile(path(), R"({"future": {"colour": "#fff"}, "bad": {"integer": 1.5},
                          "good": {"string": "x"}})");
    DefaultsSuite suite(path());
    EXPECT_FALSE(suite.object(QStringLiteral("future")).isValid());
    EXPECT_FALSE(suite.object(QStringLiteral("bad")).isValid());
    suite.setValue(QStringLiteral("new"), 1);
    suite.setValue(QStringLiteral("bad"), 2);

    const QJsonObject written = test::jsonObject(readFile(path()).constData());
    EXPECT_EQ(written.value(QStringLiteral("future")), test::jsonObject(R"({"colour": "#fff"})"));
    EXPECT_EQ(written.value(QStringLiteral("bad")), test::jsonObject(R"({"integer": 2})"));
    EXPECT_EQ(written.value(QStringLiteral("good")), test::jsonObject(R"({"string": "x"})"));
}

TEST_F(DefaultsSuiteTest, RemovingThePersistentDomainDeletesTheFile)
{
    DefaultsSuite suite(path());
    suite.setValue(QStringLiteral("a"), 1);
    suite.removePersistentDomain();
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(suite.object(QStringLiteral("a")).isValid());
}
