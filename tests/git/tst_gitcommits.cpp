#include "gitfixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class GitCommitTest : public ::testing::Test, protected ServiceFixture
{
protected:
    // A repository with no identity in its configuration.
    QString anonymousRepository()
    {
        const QString repository = repositories.makeRepository(u"repo"_s);
        repositories.git(repository, {u"config"_s, u"--unset"_s, u"user.name"_s});
        repositories.git(repository, {u"config"_s, u"--unset"_s, u"user.email"_s});
        return repository;
    }

    QString lastCommit(const QString &repository, const QString &format)
    {
        return repositories.git(repository, {u"log"_s, u"-1"_s, u"--format="_s + format});
    }
};

TEST_F(GitCommitTest, ConfiguredIdentityNeedsNoProvider)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.write(repository + u"/a.txt"_s, "a\n");
    ASSERT_TRUE(QCoro::waitFor(service->stageAndCommit(u"Title"_s, u"  \n"_s, repository)));
    EXPECT_EQ(identity->requests, 0);
    EXPECT_EQ(lastCommit(repository, u"%B"_s), u"Title\n\n"_s);
    EXPECT_EQ(lastCommit(repository, u"%an <%ae>"_s), u"Test User <test@example.com>\n"_s);

    repositories.write(repository + u"/b.txt"_s, "b\n");
    ASSERT_TRUE(QCoro::waitFor(service->stageAndCommit(u"Title"_s, u"b"_s, repository)));
    EXPECT_EQ(lastCommit(repository, u"%B"_s), u"Title\n\nb\n\n"_s);
}

TEST_F(GitCommitTest, MissingIdentityIsReportedBeforeAnythingIsStaged)
{
    const QString repository = anonymousRepository();
    repositories.write(repository + u"/a.txt"_s, "a\n");
    EXPECT_EQ(QCoro::waitFor(service->stageAndCommit(u"T"_s, {}, repository)),
              std::unexpected(GitServiceError{GitError::commitIdentityMissing()}));
    EXPECT_EQ(repositories.git(repository, {u"diff"_s, u"--cached"_s, u"--name-only"_s}), QString());

    identity->identity = GitCommitIdentity{u"Saved"_s, u"bad\nmail"_s};
    EXPECT_EQ(QCoro::waitFor(service->stageAndCommit(u"T"_s, {}, repository)),
              std::unexpected(GitServiceError{GitError::commitIdentityMissing()}));

    identity->identity = GitCommitIdentity{u" Saved Person "_s, u"saved@example.com"_s};
    ASSERT_TRUE(QCoro::waitFor(service->stageAndCommit(u"T"_s, {}, repository)));
    EXPECT_EQ(lastCommit(repository, u"%an <%ae>|%cn <%ce>"_s),
              u"Saved Person <saved@example.com>|Saved Person <saved@example.com>\n"_s);
}

TEST_F(GitCommitTest, OnlyUnresolvedFieldsFallBack)
{
    const QString repository = anonymousRepository();
    repositories.git(repository, {u"config"_s, u"author.name"_s, u"Config Author"_s});
    repositories.git(repository, {u"config"_s, u"author.email"_s, u"author@example.com"_s});
    identity->identity = GitCommitIdentity{u"Saved"_s, u"saved@example.com"_s};

    // The committer comes from the saved identity; the configured author is kept.
    const GitEnvironmentOverrides overrides = QCoro::waitFor(service->commitIdentityOverrides(repository)).value();
    EXPECT_EQ(overrides.fallbacks.size(), 2);
    EXPECT_EQ(overrides.fallbacks.at(0).key, u"GIT_COMMITTER_NAME"_s);
    EXPECT_EQ(overrides.fallbacks.at(0).unlessPresent, QStringList{u"GIT_COMMITTER_NAME"_s});

    repositories.write(repository + u"/a.txt"_s, "a\n");
    const auto committed = QCoro::waitFor(service->stageAndCommit(u"T"_s, {}, repository));
    ASSERT_TRUE(committed) << committed.error().message().toStdString();
    EXPECT_EQ(lastCommit(repository, u"%an <%ae>|%cn <%ce>"_s).toStdString(),
              "Config Author <author@example.com>|Saved <saved@example.com>\n");
}

TEST_F(GitCommitTest, AnEnvironmentNameStaysAndOnlyTheMissingEmailIsSupplied)
{
    const QString repository = anonymousRepository();
    repositories.git(repository, {u"config"_s, u"committer.name"_s, u"Config Committer"_s});
    repositories.git(repository, {u"config"_s, u"committer.email"_s, u"committer@example.com"_s});
    qputenv("GIT_AUTHOR_NAME", "Environment Author");
    ServiceFixture withEnvironment;
    qunsetenv("GIT_AUTHOR_NAME");
    withEnvironment.identity->identity = GitCommitIdentity{u"Saved"_s, u"saved@example.com"_s};

    repositories.write(repository + u"/a.txt"_s, "a\n");
    const auto committed = QCoro::waitFor(withEnvironment.service->stageAndCommit(u"T"_s, {}, repository));
    ASSERT_TRUE(committed) << committed.error().message().toStdString();
    EXPECT_EQ(lastCommit(repository, u"%an <%ae>|%cn <%ce>"_s).toStdString(),
              "Environment Author <saved@example.com>|Config Committer <committer@example.com>\n");
}

TEST_F(GitCommitTest, GitFailuresBecomeCommitErrors)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    const auto nothing = QCoro::waitFor(service->stageAndCommit(u"T"_s, {}, repository));
    ASSERT_FALSE(nothing);
    ASSERT_NE(nothing.error().gitError(), nullptr);
    EXPECT_EQ(nothing.error().gitError()->kind, GitError::Kind::commitFailed);
    EXPECT_TRUE(nothing.error().message().startsWith(u"Failed to commit: "_s));
}

} // namespace
