#include "remoteservicefixture.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class GitCloneTest : public ::testing::Test, protected RemoteServiceFixture
{
protected:
    GitCloneTest() { origin = bareRepository(u"origin"_s); }

    GitResult<void> clone(const QString &url, const QString &destination)
    {
        return QCoro::waitFor(service->cloneRepository(url, destination));
    }

    QString origin;
};

TEST_F(GitCloneTest, ClonesOnlyIntoAFolderItCreates)
{
    const QString destination = repositories.path(u"copy"_s);
    ASSERT_TRUE(clone(origin, destination));
    EXPECT_TRUE(QFileInfo::exists(destination + u"/README.md"_s));
    EXPECT_EQ(executor->runsWith(u"clone"_s).last(),
              (QStringList {u"clone"_s, u"--end-of-options"_s, origin, destination}));

    const QString empty = repositories.path(u"empty"_s);
    ASSERT_TRUE(QDir().mkpath(empty));
    EXPECT_EQ(clone(origin, empty),
              std::unexpected(GitServiceError {GitError::cloneDestinationExists(empty)}));
    EXPECT_TRUE(QDir(empty).exists());

    const QString orphan = repositories.path(u"no/parent"_s);
    EXPECT_EQ(clone(origin, orphan), std::unexpected(GitServiceError {GitError::cloneFailed(
                                         -1, u"No such file or directory"_s)}));
    EXPECT_FALSE(QFileInfo::exists(repositories.path(u"no"_s)));
}

TEST_F(GitCloneTest, FailedClonesLeaveNothingBehind)
{
    const QString destination = repositories.path(u"copy"_s);
    const GitServiceError missing = errorOf(clone(repositories.path(u"none.git"_s), destination));
    ASSERT_NE(missing.gitError(), nullptr);
    EXPECT_EQ(missing.git.kind, GitError::Kind::cloneFailed);
    EXPECT_EQ(missing.git.exitCode, 128);
    EXPECT_TRUE(missing.message().contains(u"none.git"_s));
    EXPECT_FALSE(QFileInfo::exists(destination));

    const GitServiceError unreachable
        = errorOf(clone(u"git@unreachable.invalid:o/r.git"_s, destination));
    ASSERT_NE(unreachable.remoteFailure(), nullptr);
    EXPECT_EQ(unreachable.remote.operation, GitRemoteFailure::Operation::clone());
    EXPECT_EQ(unreachable.remote.kind, GitRemoteFailure::Kind::networkFailure);
    EXPECT_FALSE(QFileInfo::exists(destination));

    // A URL that looks like an option is only ever a URL.
    const QString marker = repositories.path(u"ran"_s);
    EXPECT_FALSE(clone(u"--upload-pack=touch "_s + marker + u";git-upload-pack"_s, destination));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(GitCloneTest, CancellingACloneRemovesItsFolder)
{
    const QString marker = repositories.path(u"ssh-started"_s);
    useSSHMode(u"hang"_s, marker);
    std::stop_source stop;
    std::thread canceller([&] {
        // Generous: the machine is shared; the fake ssh touches the marker once git runs it.
        for (int i = 0; i < 6000 && !QFileInfo::exists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    const QString destination = repositories.path(u"copy"_s);
    const GitResult<void> result = QCoro::waitFor(
        service->cloneRepository(u"git@slow.example:o/r.git"_s, destination, stop.get_token()));
    canceller.join();
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_EQ(result, std::unexpected(GitServiceError {GitError::cloneCancelled()}));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(GitCloneTest, ShallowClonesTakeTheReferenceBeforeTheURL)
{
    const QString source = repositories.path(u"origin-source"_s);
    commitFile(source, u"a.txt"_s, "a\n");
    repositories.git(source, {u"branch"_s, u"feature"_s});
    repositories.git(source, {u"push"_s, u"-q"_s, origin, u"main"_s, u"feature"_s});
    const QString url = u"file://"_s + origin;

    const QString plain = repositories.path(u"plain"_s);
    ASSERT_TRUE(QCoro::waitFor(service->cloneShallow(url, u""_s, plain)));
    EXPECT_EQ(executor->runsWith(u"clone"_s).last(),
              (QStringList {u"clone"_s, u"--depth"_s, u"1"_s, u"--end-of-options"_s, url, plain}));
    EXPECT_EQ(repositories.git(plain, {u"rev-list"_s, u"--count"_s, u"HEAD"_s}), u"1\n"_s);

    const QString branch = repositories.path(u"branch"_s);
    ASSERT_TRUE(QCoro::waitFor(service->cloneShallow(url, u"feature"_s, branch)));
    EXPECT_EQ(executor->runsWith(u"clone"_s).last(),
              (QStringList {u"clone"_s, u"--depth"_s, u"1"_s, u"--branch"_s, u"feature"_s,
                            u"--end-of-options"_s, url, branch}));
    EXPECT_EQ(repositories.git(branch, {u"branch"_s, u"--show-current"_s}), u"feature\n"_s);
}

TEST_F(GitCloneTest, ListsRemoteBranchesAndTags)
{
    const QString source = repositories.path(u"origin-source"_s);
    repositories.git(source, {u"tag"_s, u"-a"_s, u"-m"_s, u"Release"_s, u"v1"_s});
    repositories.git(source, {u"tag"_s, u"v2"_s});
    repositories.git(source, {u"branch"_s, u"team/feature"_s});
    EXPECT_EQ(QCoro::waitFor(service->listRemoteRefs(origin, GitRemoteRefKind::tags)),
              QStringList {}); // the remote answers and has none yet
    repositories.git(source, {u"push"_s, u"-q"_s, origin, u"--tags"_s, u"team/feature"_s});

    EXPECT_EQ(QCoro::waitFor(service->listRemoteRefs(origin, GitRemoteRefKind::tags)),
              (QStringList {u"v1"_s, u"v2"_s}));
    EXPECT_EQ(QCoro::waitFor(service->listRemoteRefs(origin, GitRemoteRefKind::heads)),
              (QStringList {u"main"_s, u"team/feature"_s}));
    EXPECT_EQ(QCoro::waitFor(service->listRemoteRefs(repositories.path(u"none.git"_s),
                                                     GitRemoteRefKind::heads)),
              std::nullopt);
    EXPECT_EQ(QCoro::waitFor(service->listRemoteRefs(u"git@unreachable.invalid:o/r.git"_s,
                                                     GitRemoteRefKind::heads)),
              std::nullopt);
}

} // namespace
