#include "gitfixture.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class GitStatusTest : public ::testing::Test, protected ServiceFixture
{
protected:
    GitChangeSummary summary(const QString &worktree)
    {
        const GitResult<GitChangeSummary> result = QCoro::waitFor(service->diffSummary(worktree));
        EXPECT_TRUE(result);
        return result.value_or(GitChangeSummary());
    }

    static const GitFileChange *find(const GitChangeSummary &summary, const QString &filePath)
    {
        for (const GitFileChange &file : summary.files) {
            if (file.filePath == filePath)
                return &file;
        }
        return nullptr;
    }
};

TEST_F(GitStatusTest, UntrackedFilesAreCountedByLines)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.write(repository + u"/three.txt"_s, "a\nb\nc\n");
    repositories.write(repository + u"/unterminated.txt"_s, "a\nb\nc");
    repositories.write(repository + u"/empty.txt"_s, "");
    repositories.write(repository + u"/binary.bin"_s, QByteArray("\xff\xfe\x00\x01", 4));

    const GitChangeSummary changes = summary(repository);
    ASSERT_EQ(changes.fileCount(), 4);
    const std::vector<std::tuple<QString, qint64, qint64>> expected{
        {u"three.txt"_s, 3, 0}, {u"unterminated.txt"_s, 3, 0}, {u"empty.txt"_s, 0, 0}, {u"binary.bin"_s, -1, -1}};
    for (const auto &[path, additions, deletions] : expected) {
        const GitFileChange *file = find(changes, path);
        ASSERT_NE(file, nullptr) << path.toStdString();
        EXPECT_EQ(file->status, GitFileChange::Status::untracked);
        EXPECT_EQ(file->additions, additions) << path.toStdString();
        EXPECT_EQ(file->deletions, deletions) << path.toStdString();
    }
}

TEST_F(GitStatusTest, UntrackedSpecialFilesAreNeverRead)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    ASSERT_EQ(::mkfifo((repository + u"/pipe"_s).toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, repository + u"/zeros"_s));
    repositories.write(repository + u"/large.txt"_s, QByteArray(9 * 1024 * 1024, '\n'));

    // Neither the pipe (which would block) nor the link (endless) is opened.
    const GitChangeSummary changes = summary(repository);
    for (const QString &path : {u"zeros"_s, u"large.txt"_s}) {
        const GitFileChange *file = find(changes, path);
        ASSERT_NE(file, nullptr) << path.toStdString();
        EXPECT_TRUE(file->isBinary()) << path.toStdString();
    }
}

TEST_F(GitStatusTest, TrackedChangesCarryNumstatCountsAndStatuses)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.write(repository + u"/moved.txt"_s, "one\ntwo\nthree\nfour\n");
    repositories.write(repository + u"/image.png"_s, QByteArray("\x89PNG\0\0\x01", 7));
    repositories.write(repository + u"/gone.txt"_s, "bye\n");
    repositories.commitAll(repository, u"Add files"_s);

    repositories.git(repository, {u"mv"_s, u"moved.txt"_s, u"renamed.txt"_s});
    repositories.write(repository + u"/image.png"_s, QByteArray("\x89PNG\0\0\x02", 7));
    QFile::remove(repository + u"/gone.txt"_s);
    repositories.write(repository + u"/README.md"_s, "hello\nworld\n");
    repositories.write(repository + u"/\u00e9t\u00e9.txt"_s, "x\n");
    repositories.git(repository, {u"add"_s, u"\u00e9t\u00e9.txt"_s});

    const GitChangeSummary changes = summary(repository);
    ASSERT_EQ(changes.fileCount(), 5);
    const GitFileChange *renamed = find(changes, u"moved.txt -> renamed.txt"_s);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->status, GitFileChange::Status::renamed);
    EXPECT_EQ(renamed->paths(), (GitFileChangePaths{u"moved.txt"_s, u"renamed.txt"_s}));
    EXPECT_EQ(renamed->additions, 0);
    const GitFileChange *image = find(changes, u"image.png"_s);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isBinary());
    EXPECT_EQ(image->status, GitFileChange::Status::modified);
    const GitFileChange *gone = find(changes, u"gone.txt"_s);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->status, GitFileChange::Status::deleted);
    EXPECT_EQ(gone->deletions, 1);
    const GitFileChange *accented = find(changes, u"\u00e9t\u00e9.txt"_s);
    ASSERT_NE(accented, nullptr);
    EXPECT_EQ(accented->status, GitFileChange::Status::added);
    EXPECT_EQ(accented->additions, 1);
    EXPECT_EQ(changes.totalAdditions(), 2);
}

TEST_F(GitStatusTest, AFileNamedLikeARenameStaysOneFile)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.write(repository + u"/a -> b"_s, "x\n");
    const GitChangeSummary changes = summary(repository);
    ASSERT_EQ(changes.fileCount(), 1);
    EXPECT_EQ(changes.files.first().paths(), (GitFileChangePaths{u"a -> b"_s, u"a -> b"_s}));
    EXPECT_EQ(changes.files.first().additions, 1);
}

TEST_F(GitStatusTest, NewRepositoriesAndOtherFoldersGiveWhatTheyCan)
{
    const QString fresh = repositories.path(u"fresh"_s);
    QDir().mkpath(fresh);
    repositories.git(fresh, {u"init"_s, u"-q"_s});
    repositories.write(fresh + u"/new.txt"_s, "1\n2\n");
    const GitChangeSummary unborn = summary(fresh);
    ASSERT_EQ(unborn.fileCount(), 1);
    EXPECT_EQ(unborn.files.first().additions, 2);

    EXPECT_TRUE(summary(repositories.root()).isEmpty());
    EXPECT_EQ(QCoro::waitFor(service->listFiles(repositories.root())), QStringList());
}

TEST_F(GitStatusTest, DescriptionsShowChangesAndCutLongPatches)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    EXPECT_EQ(QCoro::waitFor(service->diffDescription(repository)), GitText{});

    repositories.write(repository + u"/README.md"_s, "hello\nchanged\n");
    const QString shortDescription = QCoro::waitFor(service->diffDescription(repository)).value().text;
    EXPECT_TRUE(shortDescription.startsWith(u"Changed files:\nM README.md\n\nDiff:\ndiff --git"_s))
        << shortDescription.toStdString();

    repositories.write(repository + u"/README.md"_s, QByteArray(6000, 'x') + '\n');
    const QString longDescription = QCoro::waitFor(service->diffDescription(repository)).value().text;
    EXPECT_TRUE(longDescription.contains(u"\n\nDiff (truncated):\n"_s));
    EXPECT_TRUE(longDescription.endsWith(u"\n... (truncated)"_s));
    const qsizetype patchStart = longDescription.indexOf(u"Diff (truncated):\n"_s) + 18;
    EXPECT_EQ(longDescription.size() - patchStart - 16, 4000);
}

TEST_F(GitStatusTest, BranchDescriptionAndFileList)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    EXPECT_EQ(QCoro::waitFor(service->branchDiffDescription(u"main"_s, repository)), GitText{});

    repositories.write(repository + u"/feature.txt"_s, "new\n");
    repositories.commitAll(repository, u"Add feature"_s);
    const QString description = QCoro::waitFor(service->branchDiffDescription(u"main"_s, repository)).value().text;
    EXPECT_TRUE(description.startsWith(u"Diff:\ndiff --git a/feature.txt"_s)) << description.toStdString();
    EXPECT_TRUE(description.contains(u"\n\nCommits (secondary context only):\n"_s));
    EXPECT_TRUE(description.endsWith(u"Add feature"_s));

    // A base that git would read as an option never reaches it.
    const QString output = repositories.path(u"written"_s);
    EXPECT_EQ(QCoro::waitFor(service->branchDiffDescription(u"--output="_s + output, repository)),
              std::unexpected(GitServiceError{GitError::invalidBranchName(u"--output="_s + output)}));
    EXPECT_FALSE(QFile::exists(output + u"...HEAD"_s));

    repositories.write(repository + u"/untracked file.txt"_s, "u\n");
    EXPECT_EQ(QCoro::waitFor(service->listFiles(repository)).join(u'|').toStdString(),
              "untracked file.txt|README.md|feature.txt");
}

TEST(GitPathQuotingTest, DecodesGitsCStyleQuoting)
{
    const std::vector<std::pair<QString, QString>> cases{
        {u"plain"_s, u"plain"_s},
        {u"\"caf\\303\\251.txt\""_s, u"caf\u00e9.txt"_s},
        {u"\"tab\\there\""_s, u"tab\there"_s},
        {u"\"q\\\"uote\\\\\""_s, u"q\"uote\\"_s},
        {u"\"\\419\""_s, u"!9"_s},
        {u"\"open"_s, u"\"open"_s},
        {u"\""_s, QString()},
        {u"\"end\\\""_s, u"end\\"_s},
        {u"\"\\377\""_s, u"\uFFFD"_s},
    };
    for (const auto &[quoted, decoded] : cases)
        EXPECT_EQ(GitService::decodeQuotedGitPath(quoted), decoded) << quoted.toStdString();
}

} // namespace
