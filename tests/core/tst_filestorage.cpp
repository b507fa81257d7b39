#include "core/filestorage.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kestrune;

static int modeOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

TEST(FileStorage, WritesAtomicallyWithTheAskedAccess)
{
    QTemporaryDir root;
    const QString kept = root.filePath(QStringLiteral("kept"));
    test::writeFile(kept, "old");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    ASSERT_TRUE(FileStorage::writeAtomically(kept, "new"));
    EXPECT_EQ(modeOf(kept), 0640) << "the replaced file's mode is kept";

    const QString secret = root.filePath(QStringLiteral("secret"));
    test::writeFile(secret, "old");
    ::chmod(QFile::encodeName(secret).constData(), 0644);
    ASSERT_TRUE(FileStorage::writeAtomically(secret, "new", FileStorage::FileAccess::OwnerOnly));
    EXPECT_EQ(modeOf(secret), 0600);
    EXPECT_EQ(FileStorage::read(secret, 10).value_or(QByteArray()), "new");

    const QString fresh = root.filePath(QStringLiteral("fresh"));
    ASSERT_TRUE(FileStorage::writeAtomically(fresh, "x", FileStorage::FileAccess::OwnerOnly));
    EXPECT_EQ(modeOf(fresh), 0600);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"fresh", "kept", "secret"}))
        << "no temporary file is left";
}

TEST(FileStorage, ReplacesTheTargetOfALinkAndKeepsTheLink)
{
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("target"));
    const QString link = root.filePath(QStringLiteral("link"));
    test::writeFile(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(FileStorage::writeAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FileStorage::read(target, 10).value_or(QByteArray()), "new");
}

TEST(FileStorage, AFailedReplaceKeepsTheOldContentAndLeavesNoTemporary)
{
    QTemporaryDir root;
    // A non-empty folder in the file's place makes the rename fail.
    const QString path = root.filePath(QStringLiteral("file"));
    test::writeFile(path + QStringLiteral("/keep"), "x");
    const auto written = FileStorage::writeAtomically(path, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().path, path);
    EXPECT_NE(written.error().code, 0);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    const auto missingFolder = FileStorage::writeAtomically(root.filePath("none/file"), "x");
    ASSERT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.error().code, ENOENT);
}
