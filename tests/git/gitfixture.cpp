#include "gitfixture.h"

#include "git/gitcredentialcontext.h"
#include "git/processcommandexecutor.h"
#include "git/processgitcommandexecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kestrune::test {

namespace {

git::CommandResult runGit(const QString &directory, const QStringList &arguments)
{
    return git::ProcessCommandExecutor().run(QStringLiteral("/usr/bin/git"), arguments, directory);
}

} // namespace

GitFixture::GitFixture()
{
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    qputenv("GIT_CEILING_DIRECTORIES", QFileInfo(m_folder.path()).dir().path().toUtf8());
}

QString GitFixture::git(const QString &directory, const QStringList &arguments) const
{
    const git::CommandResult result = runGit(directory, arguments);
    EXPECT_EQ(result.exitCode, 0) << "git " << arguments.join(u' ').toStdString() << ": "
                                  << result.stderr.toStdString();
    return QString::fromUtf8(result.stdout);
}

int GitFixture::gitStatus(const QString &directory, const QStringList &arguments) const
{
    return runGit(directory, arguments).exitCode;
}

QString GitFixture::makeRepository(const QString &name)
{
    const QString repository = path(name);
    QDir().mkpath(repository);
    git(repository, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(repository, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test User")});
    git(repository, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.com")});
    write(repository + QStringLiteral("/README.md"), "hello\n");
    commitAll(repository, QStringLiteral("Initial commit"));
    return repository;
}

void GitFixture::write(const QString &file, const QByteArray &contents) const
{
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(contents);
}

void GitFixture::commitAll(const QString &repository, const QString &message) const
{
    git(repository, {QStringLiteral("add"), QStringLiteral("-A")});
    git(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

ServiceFixture::ServiceFixture()
    : identity(std::make_shared<FixedIdentityProvider>()),
      service(std::make_shared<GitService>(
          std::make_shared<ProcessGitCommandExecutor>(ProcessGitCommandExecutor::defaultExecutable(),
                                                      std::nullopt, toolPath),
          std::make_shared<UnavailableGitCredentialContextProvider>(), identity))
{
}

} // namespace kestrune::test
