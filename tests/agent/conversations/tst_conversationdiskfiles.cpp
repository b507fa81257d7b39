#include "agent/conversations/agentconversationdiskfiles.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace kestrune;

namespace {

bool isInvalidAsset(const AgentConversationFailure &failure)
{
    return failure.storeError<AgentConversationStoreError::InvalidAsset>() != nullptr;
}

qint64 tooLargeSize(const AgentConversationFailure &failure)
{
    const auto *error = failure.as<AgentAttachmentStoreError>();
    const auto *tooLarge = error ? std::get_if<AgentAttachmentStoreError::TooLarge>(&error->value)
                                 : nullptr;
    return tooLarge ? tooLarge->actualBytes : -1;
}

int mode(const QString &path)
{
    struct stat status;
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

class DiskFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/storage");
    AgentConversationDiskFiles files{root};
};

} // namespace

TEST_F(DiskFilesTest, RefusesLinksDotDotFoldersAndDevicesBeneathTheRoot)
{
    test::writeFile(root + "/conv/record.json", "{}");
    test::writeFile(dir.path() + "/outside/record.json", "{}");
    QFile::link(root + "/conv/record.json", root + "/conv/linked.json");
    QFile::link(dir.path() + "/outside", root + "/linkedFolder");

    EXPECT_EQ(files.read(root + "/conv/record.json"), QByteArray("{}"));
    for (const QString &path : QStringList{
             root + "/conv/linked.json", root + "/linkedFolder/record.json",
          root + "/conv/../conv/record.json", root + "/conv", root + "/conv/missing.json",
          QStringLiteral("relative/record.json"), QStringLiteral("/dev/null")}) {
        const auto read = files.read(path);
        ASSERT_FALSE(read) << path.toStdString();
        EXPECT_TRUE(isInvalidAsset(read.error())) << path.toStdString();
        EXPECT_EQ(read.error().description(),
                  "A saved conversation file could not be read: " + path);
    }

    // Absent only when the file or a folder is missing; a folder is still refused.
    for (const QString &absent : QStringList{root + "/conv/missing.json", root + "/no/x.json"}) {
        const auto read = files.readOriginalIfPresent(absent, 10);
        ASSERT_TRUE(read) << absent.toStdString();
        EXPECT_FALSE(read->has_value()) << absent.toStdString();
    }
    EXPECT_FALSE(files.readOriginalIfPresent(root + "/conv", 10));
}

TEST_F(DiskFilesTest, ALinkedStorageRootStillReads)
{
    // A data root reached through a link (a linked home, say) is resolved once.
    test::writeFile(dir.path() + "/real/conv/record.json", "{}");
    QFile::link(dir.path() + "/real", dir.path() + "/alias");
    AgentConversationDiskFiles linked(dir.path() + "/alias");
    EXPECT_EQ(linked.read(dir.path() + "/alias/conv/record.json"), QByteArray("{}"));

    // Outside the root the folders resolve as usual; the file itself must not be a link.
    QFile::link(dir.path() + "/real/conv/record.json", dir.path() + "/real/file-link");
    EXPECT_FALSE(linked.read(dir.path() + "/alias/../real/conv/record.json"));
    EXPECT_FALSE(linked.read(dir.path() + "/real/file-link"));
}

TEST_F(DiskFilesTest, LimitsAndPrefixes)
{
    const QString path = root + "/file";
    test::writeFile(path, QByteArray(100, 'x'));
    EXPECT_EQ(files.readOriginal(path, 100)->size(), 100);
    const auto over = files.readOriginal(path, 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(tooLargeSize(over.error()), 100);

    const auto whole = files.readSnapshot(path);
    const auto none = files.readPrefixSnapshot(path, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->data.isEmpty());
    EXPECT_EQ(none->revision, whole->revision);
    EXPECT_EQ(files.readPrefixSnapshot(path, 30)->data, QByteArray(30, 'x'));
    EXPECT_TRUE(isInvalidAsset(files.readPrefixSnapshot(path, -1).error()));

    // A huge sparse file is refused from its size alone.
    QFile sparse(root + "/sparse");
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    sparse.resize(AgentConversationFiles::defaultReadLimit + 1);
    sparse.close();
    EXPECT_EQ(tooLargeSize(files.read(root + "/sparse").error()),
              AgentConversationFiles::defaultReadLimit + 1);
}

TEST_F(DiskFilesTest, RevisionsComeFromTheStatus)
{
    const QString path = root + "/file";
    ASSERT_TRUE(files.createDirectory(root));
    ASSERT_TRUE(files.write("same", path));
    const QString first = files.sourceRevision(path).value();
    EXPECT_EQ(first.split(u':').size(), 7);
    EXPECT_EQ(files.readSnapshot(path)->revision, first);
    ASSERT_TRUE(files.write("same", path));
    EXPECT_NE(files.sourceRevision(path).value(), first);
}

TEST_F(DiskFilesTest, AFileChangingDuringTheReadIsRefused)
{
    const QString path = root + "/growing";
    test::writeFile(path, QByteArray(8 * 1024 * 1024, 'x'));
    std::atomic<bool> done = false;
    std::thread toucher([&] {
        const QByteArray name = QFile::encodeName(path);
        for (long n = 0; !done; ++n) {
            const timespec times[2] = {{n, 0}, {n, 0}};
            ::utimensat(AT_FDCWD, name.constData(), times, 0);
        }
    });
    bool changed = false;
    for (int attempt = 0; attempt < 500 && !changed; ++attempt) {
        const auto read = files.read(path);
        changed = !read && read.error().storeError<AgentConversationStoreError::SourceChanged>();
    }
    done = true;
    toucher.join();
    EXPECT_TRUE(changed);
}

TEST_F(DiskFilesTest, WritesAreAtomicAndPrivate)
{
    ASSERT_TRUE(files.createDirectory(root + "/a/b"));
    ASSERT_TRUE(files.createDirectory(root + "/a/b"));
    EXPECT_EQ(mode(root + "/a/b"), 0700);
    ASSERT_TRUE(files.write("one", root + "/a/b/f"));
    ASSERT_TRUE(files.write("two", root + "/a/b/f"));
    EXPECT_EQ(mode(root + "/a/b/f"), 0600);
    EXPECT_EQ(test::readFile(root + "/a/b/f"), "two");
    EXPECT_EQ(QDir(root + "/a/b").entryList(QDir::Files | QDir::Hidden), QStringList{"f"});

    ASSERT_TRUE(files.write("x", root + "/a/g"));
    EXPECT_EQ(files.move(root + "/a/g", root + "/a/b/f").error().posixCode(), EEXIST);
    ASSERT_TRUE(files.createDirectory(root + "/empty"));
    EXPECT_FALSE(files.move(root + "/a/b", root + "/empty"));
    ASSERT_TRUE(files.move(root + "/a/b", root + "/c"));

    EXPECT_EQ(files.remove(root + "/missing").error().posixCode(), ENOENT);
    ASSERT_TRUE(files.remove(root + "/c"));
    EXPECT_FALSE(files.exists(root + "/c"));

    QFile::link(root + "/a/g", root + "/.hidden-link");
    const QStringList children = files.children(root).value();
    EXPECT_TRUE(children.contains(root + "/.hidden-link"));
    EXPECT_EQ(files.modificationSignature(root + "/missing"), std::nullopt);
    EXPECT_NE(files.modificationSignature(root + "/.hidden-link"),
              files.modificationSignature(root + "/a/g"));
}
