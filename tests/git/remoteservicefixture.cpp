#include "remoteservicefixture.h"

#include "git/processgitcommandexecutor.h"
#include "git/remote/gitremotetransport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace kestrune::test {

InterceptingExecutor::InterceptingExecutor(std::shared_ptr<GitEnvironmentCommandExecuting> real)
    : m_real(std::move(real))
{
}

QCoro::Task<GitRunResult> InterceptingExecutor::run(QStringList arguments, QString directory,
                                                    std::stop_token cancellation)
{
    runs.append(arguments);
    if (intercept) {
        if (std::optional<GitCommandResult> answer = intercept(arguments))
            co_return *answer;
    }
    co_return co_await m_real->run(arguments, directory, cancellation);
}

QCoro::Task<GitRunResult> InterceptingExecutor::run(QStringList arguments, QString directory,
                                                    GitEnvironmentOverrides environment,
                                                    std::stop_token cancellation)
{
    runs.append(arguments);
    if (intercept) {
        if (std::optional<GitCommandResult> answer = intercept(arguments))
            co_return *answer;
    }
    co_return co_await m_real->run(arguments, directory, environment, cancellation);
}

QList<QStringList> InterceptingExecutor::runsWith(const QString &word) const
{
    QList<QStringList> matching;
    for (const QStringList &arguments : runs) {
        if (arguments.contains(word))
            matching.append(arguments);
    }
    return matching;
}

QCoro::Task<GitCredentialContextResult> FixedCredentialContextProvider::credentialContext(std::stop_token)
{
    ++requests;
    co_return GitCredentialContextResult(result);
}

RemoteServiceFixture::RemoteServiceFixture()
{
    useSSHMode(u"unresolved"_s);
}

void RemoteServiceFixture::useSSHMode(const QString &mode, const QString &marker)
{
    QProcessEnvironment environment = ProcessGitCommandExecutor::nonInteractiveEnvironment();
    environment.remove(u"GIT_SSH"_s);
    environment.insert(u"GIT_SSH_COMMAND"_s, QStringLiteral(KESTRUNE_TEST_FIXTURES_DIR)
                                                 + u"/git/fake-ssh"_s);
    environment.insert(u"KESTRUNE_FAKE_SSH_MODE"_s, mode);
    environment.insert(u"KESTRUNE_FAKE_SSH_MARKER"_s, marker);
    executor = std::make_shared<InterceptingExecutor>(std::make_shared<ProcessGitCommandExecutor>(
        ProcessGitCommandExecutor::defaultExecutable(), environment, toolPath));
    service = std::make_shared<GitService>(executor, credentials, identity);
}

QString RemoteServiceFixture::bareRepository(const QString &name)
{
    const QString source = repositories.makeRepository(name + u"-source"_s);
    const QString bare = repositories.path(name + u".git"_s);
    repositories.git(repositories.root(), {u"clone"_s, u"-q"_s, u"--bare"_s, source, bare});
    return bare;
}

QString RemoteServiceFixture::cloneOf(const QString &remote, const QString &name)
{
    const QString clone = repositories.path(name);
    repositories.git(repositories.root(), {u"clone"_s, u"-q"_s, remote, clone});
    repositories.git(clone, {u"config"_s, u"user.name"_s, u"Test User"_s});
    repositories.git(clone, {u"config"_s, u"user.email"_s, u"test@example.com"_s});
    return clone;
}

void RemoteServiceFixture::commitFile(const QString &repository, const QString &file,
                                      const QByteArray &contents, const QString &message)
{
    repositories.write(repository + u'/' + file, contents);
    repositories.commitAll(repository, message);
}

QString RemoteServiceFixture::head(const QString &repository, const QString &revision)
{
    return repositories.git(repository, {u"rev-parse"_s, revision}).trimmed();
}

const GitServiceError &RemoteServiceFixture::errorOf(const GitResult<void> &result)
{
    static const GitServiceError none {GitError::statusCheckFailed(u"no error"_s)};
    EXPECT_FALSE(result.has_value());
    return result ? none : result.error();
}

QString gitHubSSH(const QString &path)
{
    return u"git@"_s + GitRemoteTransport::gitHubHost() + u':' + path;
}

} // namespace kestrune::test
