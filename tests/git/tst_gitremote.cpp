#include "gitfixture.h"

#include "git/processgitcommandexecutor.h"
#include "git/remote/gitmanagedcredentialhelper.h"
#include "git/remote/gitremotecommandrunner.h"
#include "git/remote/gitremotefailure.h"
#include "git/remote/gitremotetransport.h"
#include "git/remote/gitremoteurlreplacementerror.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Case = GitRemoteTransport::Kind::Case;
using TransportError = GitRemoteTransportError;

const QString host = GitRemoteTransport::gitHubHost();

GitRemoteTransport parsed(const QString &text)
{
    const auto transport = GitRemoteTransport::parse(text);
    EXPECT_TRUE(transport.has_value()) << text.toStdString();
    return transport.value_or(*GitRemoteTransport::parse(u"local"_s));
}

TEST(GitRemoteTransportTest, ClassifiesAcceptedForms)
{
    const QString upperHost = host.toUpper();
    struct Row {
        QString text;
        GitRemoteTransport::Kind kind;
    };
    const QList<Row> rows {
        {u"git@"_s + host + u":owner/repo.git"_s, {Case::githubSSH, u"owner"_s, u"repo"_s, {}}},
        {u"ssh://git@"_s + host + u":22/owner/repo.git"_s,
         {Case::githubSSH, u"owner"_s, u"repo"_s, {}}},
        {u"HTTPS://"_s + upperHost + u"/Owner/Repo.git"_s,
         {Case::githubHTTPS, u"Owner"_s, u"Repo"_s, {}}},
        {u"https://"_s + host + u"//owner/repo.git.git/"_s,
         {Case::githubHTTPS, u"owner"_s, u"repo.git"_s, {}}},
        {u"https://Other.Example/a/b/c?x#y"_s, {Case::https, {}, {}, u"other.example"_s}},
        {u"ssh://git@Other.Example/x"_s, {Case::ssh, {}, {}, u"other.example"_s}},
        {u"C:repo"_s, {Case::ssh, {}, {}, u"c"_s}},
        {u"a@b@Host:path"_s, {Case::ssh, {}, {}, u"host"_s}},
        {u"/Users/me/repo"_s, {Case::localPath, {}, {}, {}}},
        {u"./repo"_s, {Case::localPath, {}, {}, {}}},
        {u"../a:b"_s, {Case::localPath, {}, {}, {}}},
        {u"repo"_s, {Case::localPath, {}, {}, {}}},
    };
    for (const Row &row : rows) {
        const GitRemoteTransport transport = parsed(row.text);
        EXPECT_EQ(transport.kind(), row.kind) << row.text.toStdString();
        EXPECT_EQ(transport.originalURL(), row.text);
    }
}

TEST(GitRemoteTransportTest, RefusesUnsupportedForms)
{
    struct Row {
        QString text;
        TransportError error;
    };
    const QList<Row> rows {
        {u""_s, TransportError::malformedRemote()},
        {u"https://"_s + host + u"/owner/repo\t"_s, TransportError::controlCharacters()},
        {u"git@"_s + host + u":owner/re\u200Bpo"_s, TransportError::controlCharacters()},
        {u"repo\n"_s, TransportError::controlCharacters()},
        {u"ssh://git:secret@"_s + host + u"/owner/repo.git"_s,
         TransportError::embeddedCredentials()},
        {u"https://user@"_s + host + u"/owner/repo"_s, TransportError::embeddedCredentials()},
        {u"https://@"_s + host + u"/owner/repo"_s, TransportError::embeddedCredentials()},
        {u"user:pass@host:path"_s, TransportError::embeddedCredentials()},
        {u"https://"_s + host + u"/owner/repo/tree/main"_s, TransportError::ambiguousGitHubPath()},
        {u"https://"_s + host + u"/owner"_s, TransportError::ambiguousGitHubPath()},
        {u"https://"_s + host + u"/owner/repo?x=1"_s, TransportError::ambiguousGitHubPath()},
        {u"https://"_s + host + u"/owner/repo?"_s, TransportError::ambiguousGitHubPath()},
        {u"https://"_s + host + u"/owner/repo#frag"_s, TransportError::ambiguousGitHubPath()},
        {u"https://"_s + host + u"/owner/.git"_s, TransportError::ambiguousGitHubPath()},
        {u"https://"_s + host + u"/my%20org/repo"_s, TransportError::ambiguousGitHubPath()},
        {u"git@"_s + host + u":owner/../repo"_s, TransportError::ambiguousGitHubPath()},
        {u"http://host/x"_s, TransportError::unsupportedTransport(u"http"_s)},
        {u"git://host/x"_s, TransportError::unsupportedTransport(u"git"_s)},
        {u"file:///tmp/x"_s, TransportError::unsupportedTransport(u"file"_s)},
        {u"Name::address"_s, TransportError::unsupportedTransport(u"Name"_s)},
        {u"Name::https://host/x"_s, TransportError::unsupportedTransport(u"name"_s)},
        {u"https:///owner/repo"_s, TransportError::malformedRemote()},
        {u"https://host/a b"_s, TransportError::malformedRemote()},
        {u"@host:path"_s, TransportError::malformedRemote()},
        {u":path"_s, TransportError::malformedRemote()},
        {u"user@:path"_s, TransportError::malformedRemote()},
    };
    for (const Row &row : rows) {
        const auto transport = GitRemoteTransport::parse(row.text);
        ASSERT_FALSE(transport.has_value()) << row.text.toStdString();
        EXPECT_EQ(transport.error(), row.error) << row.text.toStdString();
    }
    EXPECT_EQ(TransportError::unsupportedTransport(u"ext"_s).description(),
              u"The Git remote transport 'ext' is not supported."_s);
}

TEST(GitRemoteTransportTest, OneCanonicalURLPerGitHubRepository)
{
    const QString canonical = u"https://"_s + host + u"/owner/repo.git"_s;
    const QStringList gitHub {
        u"git@"_s + host + u":owner/repo.git"_s, u"https://"_s + host + u"/owner/repo"_s,
        u"https://"_s + host + u"/owner/repo.git/"_s, u"ssh://git@"_s + host + u"/owner/repo"_s};
    for (const QString &text : gitHub)
        EXPECT_EQ(parsed(text).canonicalGitHubHTTPSURL(), canonical) << text.toStdString();
    const QStringList others {u"https://other.example/owner/repo"_s, u"host:owner/repo"_s,
                              u"repo"_s};
    for (const QString &text : others)
        EXPECT_EQ(parsed(text).canonicalGitHubHTTPSURL(), std::nullopt) << text.toStdString();
}

GitRemoteRecoveryTarget target()
{
    return {u"/repo"_s,
            u"/repo"_s,
            u"origin"_s,
            GitRemoteURLSlot::fetch(),
            u"git@"_s + host + u":o/r.git"_s,
            u"https://"_s + host + u"/o/r.git"_s};
}

TEST(GitRemoteFailureTest, ClassifiesByMarkerOrderAndTransport)
{
    using Kind = GitRemoteFailure::Kind;
    const GitRemoteTransport githubSSH = parsed(u"git@"_s + host + u":o/r.git"_s);
    const GitRemoteTransport githubHTTPS = parsed(u"https://"_s + host + u"/o/r"_s);
    const GitRemoteTransport otherSSH = parsed(u"git@other.example:o/r"_s);
    const GitRemoteTransport local = parsed(u"/srv/repo"_s);
    struct Row {
        GitRemoteTransport transport;
        QString diagnostic;
        Kind kind;
    };
    const QList<Row> rows {
        {githubSSH, u"git@host: Permission denied (publickey)."_s, Kind::sshPublicKeyRejected},
        {githubSSH, u"No supported authentication methods available"_s,
         Kind::sshPublicKeyRejected},
        {githubHTTPS, u"Permission denied (publickey)."_s, Kind::otherGitFailure},
        {otherSSH, u"Permission denied (publickey)."_s, Kind::otherGitFailure},
        {githubSSH, u"COULD NOT RESOLVE HOSTNAME x; permission denied (PUBLICKEY)"_s,
         Kind::networkFailure},
        {githubSSH, u"Host key verification failed. Permission denied (publickey)"_s,
         Kind::hostKeyFailure},
        {githubHTTPS, u"fatal: Authentication Failed for 'https://...'"_s,
         Kind::httpsAuthenticationOrAuthorization},
        {githubHTTPS, u"The requested URL returned error: 403"_s,
         Kind::httpsAuthenticationOrAuthorization},
        {githubHTTPS, u"fatal: could not read Username for 'https://x'"_s,
         Kind::httpsAuthenticationOrAuthorization},
        {local, u"authentication failed"_s, Kind::otherGitFailure},
        {local, u"xcrun: error: invalid active developer path"_s, Kind::toolchainFailure},
        {githubHTTPS, u"invalid active developer path; authentication failed"_s,
         Kind::toolchainFailure},
        {githubHTTPS, u"fatal: unable to access: Failed to connect to host port 443"_s,
         Kind::networkFailure},
        {githubHTTPS, u"error: src refspec main does not match any"_s, Kind::otherGitFailure},
    };
    for (const Row &row : rows) {
        const GitRemoteFailure failure
            = GitRemoteFailure::classify(GitRemoteFailure::Operation::push(u"origin"_s),
                                         row.transport, row.diagnostic, target());
        EXPECT_EQ(failure.kind, row.kind) << row.diagnostic.toStdString();
        EXPECT_EQ(failure.recoveryTarget.has_value(), row.kind == Kind::sshPublicKeyRejected)
            << row.diagnostic.toStdString();
    }
}

TEST(GitRemoteFailureTest, SanitisesCredentialsLinesAndLength)
{
    struct Row {
        QString raw;
        QString sanitised;
    };
    const QList<Row> rows {
        {u"fatal: https://user:pw@host/x failed"_s, u"fatal: https://[REDACTED]@host/x failed"_s},
        // A password holding "/" is masked whole.
        {u"HTTPS://me:p/a/ss@host/x"_s, u"HTTPS://[REDACTED]@host/x"_s},
        {u"> Authorization: Bearer abc.def next"_s, u"> Authorization: [REDACTED] next"_s},
        {u"AUTHORIZATION=tok"_s, u"AUTHORIZATION: [REDACTED]"_s},
        {u"Password: hunter2 ok"_s, u"Password=[REDACTED] ok"_s},
        {u"\n line one\r\nline\ttwo\u200B\n"_s, u"line one  line two"_s},
        {u""_s, u""_s},
    };
    for (const Row &row : rows)
        EXPECT_EQ(GitRemoteFailure::sanitize(row.raw), row.sanitised) << row.raw.toStdString();

    const QString longText = u"x"_s.repeated(10'000);
    EXPECT_EQ(GitRemoteFailure::sanitize(longText).size(), GitRemoteFailure::diagnosticLimit);
    // Each flag is one user-perceived character of four code units.
    const QString flags = u"\U0001F1EB\U0001F1F7"_s.repeated(5'000);
    EXPECT_EQ(GitRemoteFailure::sanitize(flags).size(), 4 * GitRemoteFailure::diagnosticLimit);

    const QString header = u"> Authorization: Basic c2VjcmV0 "_s.repeated(300);
    const QString cleaned = GitRemoteFailure::sanitize(header);
    EXPECT_FALSE(cleaned.contains(u"c2VjcmV0"_s));
    EXPECT_LE(cleaned.size(), GitRemoteFailure::diagnosticLimit);
}

TEST(GitRemoteFailureTest, ConstructorsAndErrorTexts)
{
    using Operation = GitRemoteFailure::Operation;
    const GitRemoteFailure network
        = GitRemoteFailure::make(Operation::fetch(u"origin"_s),
                                 GitRemoteFailure::Kind::networkFailure, u" x\n"_s, target());
    EXPECT_EQ(network.recoveryTarget, std::nullopt);
    EXPECT_EQ(network.description(), u"x"_s);

    const GitRemoteFailure cancelled = GitRemoteFailure::cancelled(Operation::push(u"a"_s));
    EXPECT_EQ(cancelled.kind, GitRemoteFailure::Kind::cancelled);
    EXPECT_EQ(cancelled.diagnostic, u"The Git operation was cancelled."_s);
    EXPECT_NE(cancelled, GitRemoteFailure::cancelled(Operation::push(u"b"_s)));
    EXPECT_EQ(GitRemoteFailure::credentialSetup(Operation::clone(), u"password=x"_s).diagnostic,
              u"password=[REDACTED]"_s);

    EXPECT_EQ(GitRemoteURLReplacementError::commandFailed({}).description(),
              u"Git could not update the remote URL."_s);
    EXPECT_EQ(GitRemoteURLReplacementError::commandFailed(u"fatal: x"_s).description(),
              u"fatal: x"_s);
    EXPECT_EQ(
        GitRemoteURLReplacementError::staleTarget().description(),
        u"The remote URL changed after the failed Git operation. Retry Sync before changing it."_s);
}

// Forwards to the real executor and records what each run was given.
class RecordingExecutor final : public GitEnvironmentCommandExecuting {
public:
    explicit RecordingExecutor(std::shared_ptr<GitEnvironmentCommandExecuting> real)
        : m_real(std::move(real))
    {
    }

    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  std::stop_token cancellation) override
    {
        plainRuns.append(arguments);
        co_return co_await m_real->run(arguments, directory, cancellation);
    }

    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment,
                                  std::stop_token cancellation) override
    {
        runs.append(arguments);
        overrides.append(environment);
        co_return co_await m_real->run(arguments, directory, environment, cancellation);
    }

    QList<QStringList> plainRuns;
    QList<QStringList> runs;
    QList<GitEnvironmentOverrides> overrides;

private:
    std::shared_ptr<GitEnvironmentCommandExecuting> m_real;
};

class FixedContextProvider final : public GitCredentialContextProviding {
public:
    QCoro::Task<GitCredentialContextResult> credentialContext(std::stop_token) override
    {
        ++requests;
        co_return result;
    }

    GitCredentialContextResult result;
    int requests = 0;
};

class GitRemoteRunnerTest : public ::testing::Test {
protected:
    GitRemoteRunnerTest()
    {
        useBaseEnvironment({});
        repository = fixture.makeRepository(u"work"_s);
    }

    // The executor's base environment gets trace variables and `extra`, and no SSH program.
    void useBaseEnvironment(const QMap<QString, QString> &extra)
    {
        QProcessEnvironment environment = ProcessGitCommandExecutor::nonInteractiveEnvironment();
        environment.insert(u"GIT_TRACE_PACKET"_s, u"0"_s);
        environment.insert(u"GIT_CURL_VERBOSE"_s, u"0"_s);
        environment.remove(u"GIT_SSH"_s);
        environment.remove(u"GIT_SSH_COMMAND"_s);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        executor = std::make_shared<RecordingExecutor>(std::make_shared<ProcessGitCommandExecutor>(
            ProcessGitCommandExecutor::defaultExecutable(), environment, toolPath));
    }

    GitRemoteCommandRunner runner() const { return {executor, provider}; }

    // The child's environment as `env` prints it, through a shell alias.
    QProcessEnvironment childEnvironment(const QStringList &urls,
                                         GitEnvironmentOverrides overrides = {})
    {
        const GitRunResult result = QCoro::waitFor(runner().run(
            {u"-c"_s, u"alias.env=!env -0"_s, u"env"_s}, repository, urls, overrides));
        EXPECT_TRUE(result && result->exitCode == 0);
        QProcessEnvironment environment;
        for (const QByteArray &entry : result->stdoutData.split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0)
                environment.insert(QString::fromUtf8(entry.first(equals)),
                                   QString::fromUtf8(entry.sliced(equals + 1)));
        }
        return environment;
    }

    static GitCredentialContext context(const QString &login)
    {
        return {login, [](const QString &text) {
                    return QString(text).replace(u"ghp_secret"_s, u"***"_s);
                }};
    }

    PassThroughToolPath toolPath;
    GitFixture fixture;
    QString repository;
    std::shared_ptr<RecordingExecutor> executor;
    std::shared_ptr<FixedContextProvider> provider = std::make_shared<FixedContextProvider>();
};

TEST_F(GitRemoteRunnerTest, ManagedGitHubRunGetsTheHelperConfigurationAndNoTraceVariables)
{
    provider->result = context(u"octo"_s);
    const QProcessEnvironment environment
        = childEnvironment({u"https://"_s + host + u"/o/r.git"_s, u"/srv/mirror"_s});
    EXPECT_TRUE(executor->plainRuns.isEmpty()); // no SSH probe
    ASSERT_EQ(executor->runs.size(), 1);
    const QStringList managed = GitRemoteCommandRunner::managedGitHubConfiguration(u"octo"_s);
    ASSERT_EQ(managed.size(), 10);
    const QString origin = u"https://"_s + host;
    EXPECT_EQ(managed.at(1), u"credential."_s + origin + u".helper="_s);
    EXPECT_EQ(managed.at(3), u"credential."_s + origin + u".helper="_s
                                 + managedCredentialHelperPath());
    EXPECT_TRUE(managed.at(3).contains(u".helper=/"_s)); // an absolute path, never "store"
    EXPECT_EQ(managed.at(5), u"credential."_s + origin + u".username=octo"_s);
    EXPECT_EQ(managed.at(9), u"http."_s + origin + u".followRedirects=initial"_s);
    EXPECT_EQ(executor->runs.first().mid(0, 10), managed);
    EXPECT_EQ(executor->runs.first().mid(10).last(), u"env"_s);
    EXPECT_EQ(environment.value(u"LC_ALL"_s), u"C"_s);
    EXPECT_FALSE(environment.contains(u"GIT_TRACE_PACKET"_s));
    EXPECT_FALSE(environment.contains(u"GIT_CURL_VERBOSE"_s));
    EXPECT_FALSE(environment.contains(u"GIT_SSH_COMMAND"_s));
}

TEST_F(GitRemoteRunnerTest, ManagedRunRedactsBothStreamsAndKeepsTheExitStatus)
{
    provider->result = context(u"octo"_s);
    const GitRunResult result = QCoro::waitFor(runner().run(
        {u"-c"_s, u"alias.say=!echo out ghp_secret; echo err ghp_secret >&2; exit 3"_s, u"say"_s},
        repository, {u"https://"_s + host + u"/o/r"_s}, {}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_EQ(result->stdout, u"out ***\n"_s);
    EXPECT_EQ(result->stdoutData, QByteArray("out ***\n"));
    EXPECT_EQ(result->stderr, u"err ***\n"_s);
}

TEST_F(GitRemoteRunnerTest, UnusableContextsRunWithoutManagement)
{
    const QList<GitCredentialContextResult> unusable {
        std::unexpected(GitProviderError {false, u"locked"_s}),
        std::optional<GitCredentialContext> {},
        std::optional(context(u""_s)),
        std::optional(context(u"octo\nevil"_s)),
        std::optional(context(u"octo\u200E"_s)),
    };
    for (const GitCredentialContextResult &result : unusable) {
        provider->result = result;
        executor->runs.clear();
        const QProcessEnvironment environment
            = childEnvironment({u"https://"_s + host + u"/o/r"_s});
        ASSERT_EQ(executor->runs.size(), 1);
        EXPECT_EQ(executor->runs.first().first(), u"-c"_s);
        EXPECT_EQ(executor->runs.first().at(1), u"alias.env=!env -0"_s);
        EXPECT_TRUE(environment.contains(u"GIT_TRACE_PACKET"_s));
    }

    provider->result = std::unexpected(GitProviderError {true, {}});
    executor->runs.clear();
    const GitRunResult cancelled = QCoro::waitFor(
        runner().run({u"status"_s}, repository, {u"https://"_s + host + u"/o/r"_s}, {}));
    EXPECT_EQ(cancelled, std::unexpected(GitCommandError::cancelled()));
    EXPECT_TRUE(executor->runs.isEmpty());
}

TEST_F(GitRemoteRunnerTest, SSHFallbackFollowsConfigurationAndEnvironment)
{
    const QString scpRemote = u"git@"_s + host + u":o/r.git"_s;
    EXPECT_EQ(childEnvironment({scpRemote}).value(u"GIT_SSH_COMMAND"_s),
              GitRemoteCommandRunner::fallbackSSHCommand());
    EXPECT_EQ(provider->requests, 0); // no GitHub HTTPS remote, no credential request
    // No URLs, or one that does not parse, also probe and fall back.
    EXPECT_TRUE(childEnvironment({}).contains(u"GIT_SSH_COMMAND"_s));
    EXPECT_TRUE(childEnvironment({u"http://x/y"_s}).contains(u"GIT_SSH_COMMAND"_s));
    EXPECT_EQ(executor->plainRuns.size(), 3);

    useBaseEnvironment({{u"GIT_SSH"_s, u"/bin/false"_s}});
    EXPECT_FALSE(childEnvironment({scpRemote}).contains(u"GIT_SSH_COMMAND"_s));
    useBaseEnvironment({{u"GIT_SSH_COMMAND"_s, u"mine"_s}});
    EXPECT_EQ(childEnvironment({scpRemote}).value(u"GIT_SSH_COMMAND"_s), u"mine"_s);

    useBaseEnvironment({});
    fixture.git(repository, {u"config"_s, u"core.sshCommand"_s, u"ssh -i key"_s});
    EXPECT_FALSE(childEnvironment({scpRemote}).contains(u"GIT_SSH_COMMAND"_s));
}

TEST_F(GitRemoteRunnerTest, RefusedSSHKeyIsClassifiedEndToEnd)
{
    const QString fakeSSH = fixture.path(u"fake-ssh"_s);
    fixture.write(fakeSSH,
                  "#!/bin/sh\necho 'git@host: Permission denied (publickey).' >&2\nexit 255\n");
    QFile::setPermissions(fakeSSH, QFile::permissions(fakeSSH) | QFileDevice::ExeUser);
    const QString remote = u"git@"_s + host + u":o/r.git"_s;
    const auto overrides = GitEnvironmentOverrides::none().setting(u"GIT_SSH_COMMAND"_s, fakeSSH);
    const GitRunResult result
        = QCoro::waitFor(runner().run({u"ls-remote"_s, remote}, repository, {remote}, overrides));
    ASSERT_TRUE(result);
    EXPECT_NE(result->exitCode, 0);
    const GitRemoteFailure failure = GitRemoteFailure::classify(
        GitRemoteFailure::Operation::probe(), parsed(remote), result->stderr, target());
    EXPECT_EQ(failure.kind, GitRemoteFailure::Kind::sshPublicKeyRejected);
    EXPECT_EQ(failure.recoveryTarget, target());
    EXPECT_FALSE(failure.diagnostic.contains(u'\n'));
}

TEST_F(GitRemoteRunnerTest, ResolvesRemoteURLs)
{
    const QString bare = fixture.path(u"bare.git"_s);
    fixture.git(fixture.root(), {u"init"_s, u"--bare"_s, u"-q"_s, bare});
    fixture.git(repository, {u"remote"_s, u"add"_s, u"origin"_s, bare});
    fixture.git(repository,
                {u"remote"_s, u"set-url"_s, u"--add"_s, u"--push"_s, u"origin"_s, u"/srv/one"_s});
    fixture.git(repository,
                {u"remote"_s, u"set-url"_s, u"--add"_s, u"--push"_s, u"origin"_s, u"/srv/two"_s});
    fixture.git(repository, {u"config"_s, u"url./srv/rewritten/.insteadOf"_s, u"short:"_s});

    const GitRemoteCommandRunner git = runner();
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURL(u"origin"_s, repository)), bare);
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURL(u"short:x"_s, repository)),
              u"/srv/rewritten/x"_s);
    // Outside a repository git fails for a name: the text comes back unchanged.
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURL(u"origin"_s, fixture.root())), u"origin"_s);
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURLs(u"origin"_s, false, repository)),
              QStringList {bare});
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURLs(u"origin"_s, true, repository)),
              (QStringList {u"/srv/one"_s, u"/srv/two"_s}));
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURLs(u"missing"_s, false, repository)),
              QStringList {});
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURLs(u"--push"_s, false, repository)),
              QStringList {});

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(QCoro::waitFor(git.resolveRemoteURL(u"origin"_s, repository, stopped.get_token())),
              std::nullopt);
    EXPECT_EQ(
        QCoro::waitFor(git.resolveRemoteURLs(u"origin"_s, true, repository, stopped.get_token())),
        std::unexpected(GitCommandError::cancelled()));
}

} // namespace
