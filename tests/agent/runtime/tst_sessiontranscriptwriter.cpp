#include "agent/runtime/sessiontranscriptwriter.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kestrune;
using Policy = SessionTranscriptWriter::RetentionPolicy;

class TranscriptWriter : public ::testing::Test
{
protected:
    QString path(const QString &name = QStringLiteral("details-default-code.log")) const
    {
        return folder.filePath(name);
    }
    QByteArray contents(const QString &name) const { return test::readFile(path(name)); }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir folder;
};

TEST_F(TranscriptWriter, AppendsOwnerOnlyAndWritesNothingForEmptyData)
{
    auto writer = SessionTranscriptWriter::open(path(), Policy::defaultPolicy());
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->writeSafely({}));
    EXPECT_TRUE(writer->writeSafely("one\n"));
    EXPECT_TRUE(writer->writeSafely("two\n"));
    EXPECT_EQ(contents(QStringLiteral("details-default-code.log")), "one\ntwo\n");
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    writer->close();
    EXPECT_FALSE(writer->writeSafely("three\n"));
    EXPECT_FALSE(SessionTranscriptWriter::open(folder.filePath(QStringLiteral("missing/x.log")),
                                               Policy::defaultPolicy()));
}

TEST_F(TranscriptWriter, CutsAnOversizedEntryAroundTheMarker)
{
    QByteArray entry(30 * 1024 * 1024, 'a');
    entry.replace(entry.size() / 2, 1, "b");
    entry[entry.size() - 1] = 'z';
    auto writer = SessionTranscriptWriter::open(path(), Policy::defaultPolicy());
    ASSERT_TRUE(writer->writeSafely(entry));
    const QByteArray written = contents(QStringLiteral("details-default-code.log"));
    const QByteArray marker = SessionTranscriptWriter::entryTruncationMarker();
    ASSERT_EQ(written.size(), 20'971'520);
    EXPECT_EQ(marker.size(), 39);
    EXPECT_EQ(written.mid(10'485'740, 39), marker);
    EXPECT_EQ(written.left(10'485'740), entry.left(10'485'740));
    EXPECT_EQ(written.right(10'485'741), entry.right(10'485'741));

    // With a limit no longer than the marker, the head alone is kept.
    auto tiny = SessionTranscriptWriter::open(path(QStringLiteral("tiny.log")), Policy{10, 2});
    ASSERT_TRUE(tiny->writeSafely("0123456789abcdef"));
    EXPECT_EQ(contents(QStringLiteral("tiny.log")), "0123456789");
}

TEST_F(TranscriptWriter, RotatesBeforeAnEntryThatWouldOverflowAndKeepsTheNewestFiles)
{
    auto writer = SessionTranscriptWriter::open(path(QStringLiteral("t.log")), Policy{100, 5});
    ASSERT_TRUE(writer->writeSafely(QByteArray(60, '1')));
    ASSERT_TRUE(writer->writeSafely(QByteArray(40, '2'))); // fills to exactly 100
    EXPECT_EQ(files(), QStringList{QStringLiteral("t.log")});
    ASSERT_TRUE(writer->writeSafely("3"));
    EXPECT_EQ(files(), (QStringList{QStringLiteral("t.1.log"), QStringLiteral("t.log")}));
    EXPECT_EQ(contents(QStringLiteral("t.1.log")), QByteArray(60, '1') + QByteArray(40, '2'));
    EXPECT_EQ(contents(QStringLiteral("t.log")), "3");

    for (char c = '4'; c <= '8'; ++c)
        ASSERT_TRUE(writer->writeSafely(QByteArray(100, c)));
    EXPECT_EQ(files(), (QStringList{QStringLiteral("t.1.log"), QStringLiteral("t.2.log"),
                                    QStringLiteral("t.3.log"), QStringLiteral("t.4.log"),
                                    QStringLiteral("t.log")}));
    EXPECT_EQ(contents(QStringLiteral("t.1.log")), QByteArray(100, '7'));
    EXPECT_EQ(contents(QStringLiteral("t.4.log")), QByteArray(100, '4'));
    EXPECT_EQ(SessionTranscriptWriter::retainedSegmentURLs(path(QStringLiteral("t.log")),
                                                           Policy{100, 5}),
              (QStringList{path(QStringLiteral("t.4.log")), path(QStringLiteral("t.3.log")),
                           path(QStringLiteral("t.2.log")), path(QStringLiteral("t.1.log")),
                           path(QStringLiteral("t.log"))}));
}

TEST_F(TranscriptWriter, ASingleRetainedFileIsReplacedWithoutArchive)
{
    auto writer = SessionTranscriptWriter::open(path(QStringLiteral("one")), Policy{10, 1});
    ASSERT_TRUE(writer->writeSafely("0123456789"));
    ASSERT_TRUE(writer->writeSafely("next"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("one")});
    EXPECT_EQ(contents(QStringLiteral("one")), "next");
}

TEST_F(TranscriptWriter, RemovesArchivesBeyondTheRetentionAtRotation)
{
    for (const char *name : {"t.5.log", "t.7.log", "t.old.log", "t.2.txt", "t.log"})
        test::writeFile(path(QString::fromUtf8(name)), "x");
    auto writer = SessionTranscriptWriter::open(path(QStringLiteral("t.log")), Policy{1, 5});
    ASSERT_TRUE(writer->writeSafely("y"));
    EXPECT_EQ(files(), (QStringList{QStringLiteral("t.1.log"), QStringLiteral("t.2.txt"),
                                    QStringLiteral("t.log"), QStringLiteral("t.old.log")}));
}

TEST_F(TranscriptWriter, CompactsAnOversizedFileToItsTailFromALineStart)
{
    QByteArray big;
    for (int line = 0; big.size() < 250; ++line)
        big += "line " + QByteArray::number(line).rightJustified(4, '0') + '\n';
    test::writeFile(path(QStringLiteral("t.log")), big);
    auto writer = SessionTranscriptWriter::open(path(QStringLiteral("t.log")), Policy{150, 3});
    ASSERT_TRUE(writer->writeSafely("new\n"));
    const QByteArray archive = contents(QStringLiteral("t.1.log"));
    const QByteArray marker = SessionTranscriptWriter::compactedArchiveMarker();
    EXPECT_EQ(marker.size(), 66);
    EXPECT_LE(archive.size(), 150);
    ASSERT_TRUE(archive.startsWith(marker));
    const QByteArray kept = archive.mid(marker.size());
    EXPECT_TRUE(kept.startsWith("line "));
    EXPECT_TRUE(big.endsWith(kept));
    EXPECT_EQ(contents(QStringLiteral("t.log")), "new\n");
}

TEST_F(TranscriptWriter, WritersOfOneFileShareItsCoordinator)
{
    const Policy small{10, 2};
    auto first = SessionTranscriptWriter::open(path(QStringLiteral("s.log")), small);
    auto second = SessionTranscriptWriter::open(path(QStringLiteral("s.log")), small);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(SessionTranscriptWriter::open(path(QStringLiteral("s.log")), Policy{1024, 2}));
    ASSERT_TRUE(first->writeSafely("123456"));
    ASSERT_TRUE(second->writeSafely("7890")); // one size count: exactly full
    ASSERT_TRUE(second->writeSafely("a"));
    EXPECT_EQ(contents(QStringLiteral("s.1.log")), "1234567890");
    first->close();
    second.reset();
    auto other = SessionTranscriptWriter::open(path(QStringLiteral("s.log")), Policy{1024, 2});
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->writeSafely("b")); // continues the existing file and its size
    EXPECT_EQ(contents(QStringLiteral("s.log")), "ab");
}
