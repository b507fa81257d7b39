#include "credentialfakes.h"

#include "git/credentials/gitcontinuationbox.h"
#include "git/credentials/gitcredentialcoordinator.h"
#include "git/credentials/gitcredentialstore.h"
#include "git/processgitcommandexecutor.h"
#include "git/remote/gitremotecommandrunner.h"
#include "git/remote/gitmanagedcredentialhelper.h"
#include "../gitfixture.h"
#include "support/testsupport.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString host = u"github.test"_s;

QString fakeHelper()
{
    return QStringLiteral(KESTRUNE_TEST_FIXTURES_DIR) + u"/git/fake-credential-helper"_s;
}

// The store over real git, which asks the file-backed fake helper; every run is recorded.
class CredentialStoreTest : public ::testing::Test
{
protected:
    CredentialStoreTest()
    {
        qputenv("KESTRUNE_GIT_CREDENTIAL_HELPER", fakeHelper().toUtf8());
        useMode({});
    }
    ~CredentialStoreTest() override { qunsetenv("KESTRUNE_GIT_CREDENTIAL_HELPER"); }

    void useMode(const QString &mode, std::chrono::milliseconds timeout = 10s)
    {
        QProcessEnvironment environment = ProcessGitCommandExecutor::nonInteractiveEnvironment();
        environment.insert(u"KESTRUNE_FAKE_HELPER_STORE"_s, storeFile());
        environment.insert(u"KESTRUNE_FAKE_HELPER_MARKER"_s, markerFile());
        environment.insert(u"KESTRUNE_FAKE_HELPER_MODE"_s, mode);
        environment.insert(u"GIT_TRACE"_s, u"1"_s);
        executor = std::make_shared<RecordingInputExecutor>(std::make_shared<ProcessGitCommandExecutor>(
            ProcessGitCommandExecutor::defaultExecutable(), environment, toolPath));
        store = std::make_shared<GitCredentialStore>(executor, QDir::rootPath(), timeout);
    }

    QString storeFile() const { return folder.filePath(u"helper-store"_s); }
    QString markerFile() const { return folder.filePath(u"helper-pid"_s); }

    GitCredentialLookupResult lookup(const QString &login)
    {
        return QCoro::waitFor(store->lookup(host, login));
    }

    QTemporaryDir folder;
    PassThroughToolPath toolPath;
    std::shared_ptr<RecordingInputExecutor> executor;
    std::shared_ptr<GitCredentialStore> store;
};

TEST_F(CredentialStoreTest, StoresLooksUpAndErasesWithTheTokenOnlyOnStandardInput)
{
    const GitCredential credential {host, u"octo"_s, u"ghp_token123"_s};
    EXPECT_EQ(lookup(u"octo"_s), GitCredentialLookupResult(std::nullopt));
    ASSERT_TRUE(QCoro::waitFor(store->approve(credential)));
    EXPECT_EQ(lookup(u"octo"_s), GitCredentialLookupResult(credential));
    EXPECT_EQ(lookup(u"other"_s), GitCredentialLookupResult(std::nullopt));
    ASSERT_TRUE(QCoro::waitFor(store->reject(credential)));
    EXPECT_EQ(lookup(u"octo"_s), GitCredentialLookupResult(std::nullopt));

    ASSERT_EQ(executor->runs.size(), 6);
    const QList<QString> actions {u"fill"_s, u"approve"_s, u"fill"_s, u"fill"_s, u"reject"_s,
                                  u"fill"_s};
    for (qsizetype i = 0; i < executor->runs.size(); ++i) {
        const RecordingInputExecutor::Run &run = executor->runs.at(i);
        const QStringList expected {u"-c"_s, u"credential.helper="_s, u"-c"_s,
                                    u"credential.helper="_s + fakeHelper(), u"-c"_s,
                                    u"credential.useHttpPath=false"_s, u"credential"_s,
                                    actions.at(i)};
        EXPECT_EQ(run.arguments, expected);
        EXPECT_EQ(run.environment.values.value(u"LC_ALL"_s), u"C"_s);
        EXPECT_TRUE(run.environment.removedPrefixes.contains(u"GIT_TRACE"_s));
        EXPECT_TRUE(run.environment.removedPrefixes.contains(u"GIT_CURL_VERBOSE"_s));
        for (const QString &value : run.environment.values)
            EXPECT_FALSE(value.contains(u"ghp_token123"_s));
    }
    EXPECT_EQ(executor->runs.at(0).standardInput,
              "protocol=https\nhost=github.test\nusername=octo\n\n");
    EXPECT_EQ(executor->runs.at(1).standardInput,
              "protocol=https\nhost=github.test\nusername=octo\npassword=ghp_token123\n\n");
}

TEST_F(CredentialStoreTest, RefusesFieldsWithLineBreaksOrNulBeforeGitStarts)
{
    const QList<GitCredential> credentials {
        {host, u"octo"_s, u"ghp_a\nprotocol=http"_s},
        {host, u"octo"_s, u"ghp_a\rb"_s},
        {host, u"oc\0to"_s, u"ghp_a"_s},
        {host, u""_s, u"ghp_a"_s},
        {u"github.test\nhost=evil"_s, u"octo"_s, u"ghp_a"_s},
        {host, u"octo"_s, u""_s},
    };
    for (const GitCredential &credential : credentials) {
        EXPECT_EQ(QCoro::waitFor(store->approve(credential)),
                  std::unexpected(GitCredentialStoreError::invalidField));
        EXPECT_EQ(QCoro::waitFor(store->reject(credential)),
                  std::unexpected(GitCredentialStoreError::invalidField));
    }
    EXPECT_EQ(lookup(u"oc\nto"_s), std::unexpected(GitCredentialStoreError::invalidField));
    EXPECT_TRUE(executor->runs.isEmpty());
}

TEST_F(CredentialStoreTest, AWarningHelperFailsTheStore)
{
    useMode(u"warn"_s);
    EXPECT_EQ(QCoro::waitFor(store->approve({host, u"octo"_s, u"ghp_a"_s})),
              std::unexpected(GitCredentialStoreError::helperFailure));
}

TEST_F(CredentialStoreTest, AnAnswerForAnotherHostIsMalformed)
{
    ASSERT_TRUE(QCoro::waitFor(store->approve({host, u"octo"_s, u"ghp_a"_s})));
    useMode(u"otherhost"_s);
    EXPECT_EQ(lookup(u"octo"_s), std::unexpected(GitCredentialStoreError::malformedResponse));
}

TEST_F(CredentialStoreTest, AHangingHelperTimesOutAndIsStopped)
{
    useMode(u"hang"_s, 300ms);
    EXPECT_EQ(lookup(u"octo"_s), std::unexpected(GitCredentialStoreError::timedOut));
    ASSERT_TRUE(eventually([&] { return QFile::exists(markerFile()); }, 30s));
    const pid_t helper = readFile(markerFile()).trimmed().toInt();
    ASSERT_GT(helper, 0);
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {
        processEventsFor(10);
        gone = ::kill(helper, 0) != 0;
    }
    EXPECT_TRUE(gone);
}

TEST_F(CredentialStoreTest, CancellingTheCallerStopsGit)
{
    useMode(u"hang"_s);
    std::stop_source stop;
    QCoro::Task<GitCredentialLookupResult> call = store->lookup(host, u"octo"_s, stop.get_token());
    ASSERT_TRUE(eventually([&] {
        processEventsFor(10);
        return QFile::exists(markerFile()) && readFile(markerFile()).trimmed().toInt() > 0;
    }, 30s));
    stop.request_stop();
    const GitCredentialLookupResult result = QCoro::waitFor(std::move(call));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
    const pid_t helper = readFile(markerFile()).trimmed().toInt();
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {
        processEventsFor(10);
        gone = ::kill(helper, 0) != 0;
    }
    EXPECT_TRUE(gone);
}

QStringList loggedMessages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    loggedMessages.append(message);
}

TEST_F(CredentialStoreTest, TheCoordinatorKeepsTheTokenOutOfArgumentsEnvironmentAndLogs)
{
    const QString token = u"ghp_flowsecret"_s;
    auto receipts = std::make_shared<MemoryReceiptStore>();
    auto coordinator = GitCredentialCoordinator::create(store, receipts, u"net.kestrune.macos"_s);
    loggedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    const GitCredentialConnectResult connected
        = QCoro::waitFor(coordinator->connect(u"octo"_s, token));
    const GitCredentialContextResult handed = QCoro::waitFor(coordinator->credentialContext());
    const GitCredentialCleanupResult disconnected = QCoro::waitFor(coordinator->disconnect());
    qInstallMessageHandler(previous);

    ASSERT_TRUE(connected);
    ASSERT_TRUE(handed && *handed);
    EXPECT_EQ((*handed)->redacting(u"fatal: " + token), u"fatal: <redacted>"_s);
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(readFile(storeFile()).isEmpty());
    EXPECT_TRUE(receipts->receipts.isEmpty());

    bool sentOnInput = false;
    for (const RecordingInputExecutor::Run &run : executor->runs) {
        EXPECT_FALSE(run.arguments.join(u' ').contains(token));
        for (const QString &value : run.environment.values)
            EXPECT_FALSE(value.contains(token));
        for (const auto &fallback : run.environment.fallbacks)
            EXPECT_FALSE(fallback.value.contains(token));
        sentOnInput = sentOnInput || run.standardInput.contains(token.toUtf8());
    }
    EXPECT_TRUE(sentOnInput);
    EXPECT_FALSE(loggedMessages.join(u'\n').contains(token));
}

TEST_F(CredentialStoreTest, RemoteRunsToGitHubUseTheCoordinatorsLoginAndHelper)
{
    auto coordinator = GitCredentialCoordinator::create(store, std::make_shared<MemoryReceiptStore>(),
                                                        u"net.kestrune.macos"_s);
    ASSERT_TRUE(QCoro::waitFor(coordinator->connect(u"octo"_s, u"ghp_runsecret"_s)));
    executor->runs.clear();
    const GitRemoteCommandRunner runner(executor, coordinator);
    const QString url = u"https://"_s + GitCredentialCoordinator::gitHubHost() + u"/o/r.git"_s;
    const GitRunResult result = QCoro::waitFor(runner.run({u"version"_s}, folder.path(), {url}, {}));
    ASSERT_TRUE(result && result->exitCode == 0);

    // The re-check asked the helper first; the remote run then named the same helper.
    ASSERT_GE(executor->runs.size(), 2);
    const QStringList remote = executor->runs.last().arguments;
    EXPECT_EQ(remote, GitRemoteCommandRunner::managedGitHubConfiguration(u"octo"_s) + QStringList {u"version"_s});
    EXPECT_TRUE(remote.contains(u"credential.https://"_s + GitCredentialCoordinator::gitHubHost()
                                + u".helper="_s + fakeHelper()));
    EXPECT_FALSE(remote.join(u' ').contains(u"ghp_runsecret"_s));
}

// Answers that git hands back, without running git.
TEST(CredentialAnswerTest, ReadsEachAnswerAsTheHelperMeantIt)
{
    using Error = GitCredentialStoreError;
    const QString prompts = u"fatal: could not read Password for 'https://octo@github.test': "
                            u"terminal prompts disabled\n"_s;
    const QString answer = u"protocol=https\nhost=github.test\nusername=octo\n"_s;
    const GitCredential found {host, u"octo"_s, u"ghp_a=b"_s};
    struct Row
    {
        const char *name;
        GitCommandResult result;
        GitCredentialLookupResult expected;
    };
    const QList<Row> rows {
        {"prompts disabled, password", GitCommandResult::fromText({}, prompts, 128),
         std::optional<GitCredential> {}},
        {"prompts disabled, username",
         GitCommandResult::fromText({}, u"fatal: Could not read Username: Terminal prompts disabled"_s, 128),
         std::optional<GitCredential> {}},
        {"other failure", GitCommandResult::fromText({}, u"fatal: helper crashed"_s, 128),
         std::unexpected(Error::helperFailure)},
        {"found", GitCommandResult::fromText(answer + u"password=ghp_a=b\n"_s, {}, 0),
         std::optional(found)},
        {"no password", GitCommandResult::fromText(answer, {}, 0), std::optional<GitCredential> {}},
        {"empty", GitCommandResult::fromText({}, {}, 0), std::optional<GitCredential> {}},
        {"warning on success",
         GitCommandResult::fromText(answer + u"password=ghp_a\n"_s, u"warning: x"_s, 0),
         std::unexpected(Error::helperFailure)},
        {"other login",
         GitCommandResult::fromText(u"protocol=https\nhost=github.test\nusername=eve\npassword=p\n"_s, {}, 0),
         std::unexpected(Error::malformedResponse)},
        {"other host",
         GitCommandResult::fromText(u"protocol=https\nhost=evil.test\nusername=octo\npassword=p\n"_s, {}, 0),
         std::unexpected(Error::malformedResponse)},
        {"other protocol",
         GitCommandResult::fromText(u"protocol=http\nhost=github.test\nusername=octo\npassword=p\n"_s, {}, 0),
         std::unexpected(Error::malformedResponse)},
        {"no protocol",
         GitCommandResult::fromText(u"host=github.test\nusername=octo\npassword=p\n"_s, {}, 0),
         std::unexpected(Error::malformedResponse)},
        {"duplicate key",
         GitCommandResult::fromText(answer + u"password=p\npassword=q\n"_s, {}, 0),
         std::unexpected(Error::malformedResponse)},
        {"line without =", GitCommandResult::fromText(answer + u"password=p\njunk\n"_s, {}, 0),
         std::unexpected(Error::malformedResponse)},
        {"empty key", GitCommandResult::fromText(answer + u"=p\npassword=p\n"_s, {}, 0),
         std::unexpected(Error::malformedResponse)},
        {"password with CR", GitCommandResult::fromText(answer + u"password=p\rq\n"_s, {}, 0),
         std::unexpected(Error::invalidField)},
    };
    for (const Row &row : rows) {
        auto executor = std::make_shared<CannedExecutor>();
        executor->result = row.result;
        GitCredentialStore store(executor, QDir::rootPath(), 10s);
        EXPECT_EQ(QCoro::waitFor(store.lookup(host, u"octo"_s)), row.expected) << row.name;
    }
}

TEST(CredentialAnswerTest, ChangesSucceedOnlyInSilence)
{
    struct Row
    {
        GitCommandResult result;
        bool succeeds;
    };
    const QList<Row> rows {
        {GitCommandResult::fromText({}, {}, 0), true},
        {GitCommandResult::fromText(u"\n"_s, u" \n"_s, 0), true},
        {GitCommandResult::fromText(u"stored\n"_s, {}, 0), false},
        {GitCommandResult::fromText({}, u"warning: x"_s, 0), false},
        {GitCommandResult::fromText({}, {}, 1), false},
    };
    for (const Row &row : rows) {
        auto executor = std::make_shared<CannedExecutor>();
        executor->result = row.result;
        GitCredentialStore store(executor, QDir::rootPath(), 10s);
        const GitCredentialChangeResult result
            = QCoro::waitFor(store.approve({host, u"octo"_s, u"ghp_a"_s}));
        EXPECT_EQ(result.has_value(), row.succeeds) << row.result.stdout.toStdString();
        if (!result)
            EXPECT_EQ(result.error(), GitCredentialStoreFailure(GitCredentialStoreError::helperFailure));
    }
}

TEST(CredentialBoxTest, RacingPartiesDeliverExactlyOneOutcome)
{
    for (int round = 0; round < 50; ++round) {
        GitContinuationBox<int> box;
        std::atomic<int> winners = 0;
        std::atomic<int> winner = -1;
        std::vector<std::thread> parties;
        for (int party = 0; party < 3; ++party) {
            parties.emplace_back([&, party] {
                if (box.resolve(party)) {
                    ++winners;
                    winner = party;
                }
            });
        }
        for (std::thread &party : parties)
            party.join();
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(box.outcome().result(), winner.load());
    }
}

TEST(CredentialValueTest, TheTextFormNeverShowsTheSecret)
{
    const GitCredential credential {host, u"octo"_s, u"ghp_secret"_s};
    EXPECT_EQ(credential.description(),
              u"GitCredential(host: github.test, login: octo, secret: <redacted>)"_s);
}

} // namespace
