#include "credentialfakes.h"

#include "git/credentials/gitcredentialcoordinator.h"
#include "support/testsupport.h"

#include <QCoroFuture>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Error = GitCredentialProvisioningError;
using State = GitCredentialReceipt::State;
using Reason = GitCredentialCleanupFailure::Reason;

const QString ownNamespace = u"net.kestrune.macos"_s;

class CredentialCoordinatorTest : public ::testing::Test
{
protected:
    GitCredentialConnectResult connect(const QString &login, const QString &token)
    {
        return QCoro::waitFor(coordinator->connect(login, token));
    }
    std::optional<GitCredentialContext> context()
    {
        const GitCredentialContextResult result = QCoro::waitFor(coordinator->credentialContext());
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::nullopt);
    }
    GitCredentialReceipt receipt(const QString &login, const QString &token, State state,
                                 const QString &owner = ownNamespace) const
    {
        GitCredentialReceipt made;
        made.host = GitCredentialCoordinator::gitHubHost();
        made.login = login;
        made.tokenFingerprint = GitCredentialCoordinator::fingerprint(token);
        made.ownerNamespace = owner;
        made.state = state;
        return made;
    }
    template<typename E>
    static bool isCancelled(const std::expected<void, E> &result)
    {
        return !result && result.error().isCancellation();
    }
    static bool isCancelled(const GitCredentialContextResult &result)
    {
        return !result && result.error().cancelled;
    }

    std::shared_ptr<MemoryCredentialHelper> helper = std::make_shared<MemoryCredentialHelper>();
    std::shared_ptr<MemoryReceiptStore> receipts = std::make_shared<MemoryReceiptStore>();
    std::shared_ptr<GitCredentialCoordinator> coordinator
        = GitCredentialCoordinator::create(helper, receipts, ownNamespace);
};

TEST(CredentialFingerprintTest, IsSixtyFourLowercaseHexDigitsOfTheToken)
{
    EXPECT_EQ(GitCredentialCoordinator::fingerprint(u"abc"_s),
              u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    const QRegularExpression hex(u"^[0-9a-f]{64}$"_s);
    for (const QString &token : {u"x"_s, QString(5000, u'é')})
        EXPECT_TRUE(hex.match(GitCredentialCoordinator::fingerprint(token)).hasMatch());
}

TEST_F(CredentialCoordinatorTest, ConnectProvisionsVerifiesAndHandsOutARedactingContext)
{
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    EXPECT_EQ(helper->tokens.value(u"octo"_s), u"ghp_one"_s);
    EXPECT_EQ(receipts->receipts, QList {receipt(u"octo"_s, u"ghp_one"_s, State::verified)});

    const std::optional<GitCredentialContext> handed = context();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->login, u"octo"_s);
    EXPECT_EQ(handed->redacting(u"a ghp_one b ghp_one"_s), u"a <redacted> b <redacted>"_s);
    EXPECT_EQ(handed->redacting(u"nothing here"_s), u"nothing here"_s);

    // The same token again finds its own verified credential and changes nothing.
    helper->calls.clear();
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    EXPECT_EQ(helper->calls, QStringList {u"lookup octo"_s});
}

TEST_F(CredentialCoordinatorTest, ConnectRotatesItsOwnToken)
{
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_two"_s));
    EXPECT_EQ(helper->tokens.value(u"octo"_s), u"ghp_two"_s);
    EXPECT_TRUE(helper->calls.contains(u"reject octo"_s));
    EXPECT_EQ(receipts->receipts, QList {receipt(u"octo"_s, u"ghp_two"_s, State::verified)});
}

TEST_F(CredentialCoordinatorTest, AdoptsTheSameUnownedTokenAndLeavesItOnDisconnect)
{
    helper->tokens.insert(u"octo"_s, u"ghp_one"_s);
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    EXPECT_TRUE(receipts->receipts.isEmpty());
    EXPECT_TRUE(context());
    ASSERT_TRUE(QCoro::waitFor(coordinator->disconnect()));
    EXPECT_EQ(helper->tokens.value(u"octo"_s), u"ghp_one"_s);
}

TEST_F(CredentialCoordinatorTest, RefusesAnotherTokenItDoesNotOwn)
{
    helper->tokens.insert(u"octo"_s, u"ghp_theirs"_s);
    // A stale receipt of ours for another token proves nothing and goes.
    receipts->receipts.append(receipt(u"octo"_s, u"ghp_old"_s, State::verified));
    EXPECT_EQ(connect(u"octo"_s, u"ghp_mine"_s),
              std::unexpected(Error::conflictingUnownedCredential));
    EXPECT_EQ(helper->tokens.value(u"octo"_s), u"ghp_theirs"_s);
    EXPECT_FALSE(helper->calls.contains(u"approve octo"_s));
    EXPECT_TRUE(receipts->receipts.isEmpty());

    helper->calls.clear();
    EXPECT_EQ(context(), std::nullopt);
    EXPECT_TRUE(helper->calls.isEmpty());
}

TEST_F(CredentialCoordinatorTest, AnInvalidLoginOrTokenChangesNothing)
{
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    helper->calls.clear();
    for (const auto &[login, token] : {std::pair {u"oc\nto"_s, u"ghp_two"_s},
                                       std::pair {u"octo"_s, u"ghp\0two"_s},
                                       std::pair {u""_s, u"ghp_two"_s}})
        EXPECT_EQ(connect(login, token), std::unexpected(Error::invalidCredential));
    EXPECT_TRUE(helper->calls.isEmpty());
    // The earlier account is still the active one.
    const std::optional<GitCredentialContext> handed = context();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->login, u"octo"_s);
}

TEST_F(CredentialCoordinatorTest, AHelperThatDoesNotGiveTheTokenBackFailsVerification)
{
    helper->dropsStored = true;
    EXPECT_EQ(connect(u"octo"_s, u"ghp_one"_s), std::unexpected(Error::verificationFailed));
    EXPECT_TRUE(receipts->receipts.isEmpty());
    EXPECT_EQ(context(), std::nullopt);
}

TEST_F(CredentialCoordinatorTest, MapsHelperAndRecordFailures)
{
    struct Row
    {
        std::optional<GitCredentialStoreError> lookup;
        std::optional<GitCredentialStoreError> approve;
        bool receiptsFail;
        Error expected;
    };
    using Store = GitCredentialStoreError;
    const QList<Row> rows {
        {Store::invalidField, {}, false, Error::invalidCredential},
        {Store::helperFailure, {}, false, Error::helperUnavailable},
        {Store::malformedResponse, {}, false, Error::helperUnavailable},
        {Store::timedOut, {}, false, Error::helperTimedOut},
        {{}, Store::timedOut, false, Error::helperTimedOut},
        {{}, Store::helperFailure, false, Error::helperUnavailable},
        {{}, {}, true, Error::ownershipRecordUnavailable},
    };
    for (const Row &row : rows) {
        auto failing = std::make_shared<MemoryCredentialHelper>();
        if (row.lookup)
            failing->lookupFailures.insert(u"octo"_s, *row.lookup);
        failing->approveFailure = row.approve;
        auto records = std::make_shared<MemoryReceiptStore>();
        records->failsLoad = row.receiptsFail;
        auto subject = GitCredentialCoordinator::create(failing, records, ownNamespace);
        EXPECT_EQ(QCoro::waitFor(subject->connect(u"octo"_s, u"ghp_one"_s)),
                  std::unexpected(row.expected))
            << static_cast<int>(row.expected);
    }
}

TEST_F(CredentialCoordinatorTest, AnOvertakenConnectTakesItsTokenBack)
{
    helper->approveGate.close();
    QCoro::Task<GitCredentialConnectResult> first = coordinator->connect(u"octo"_s, u"ghp_one"_s);
    QCoro::Task<GitCredentialConnectResult> second = coordinator->connect(u"hubot"_s, u"ghp_two"_s);
    helper->approveGate.open();
    EXPECT_TRUE(isCancelled(QCoro::waitFor(std::move(first))));
    ASSERT_TRUE(QCoro::waitFor(std::move(second)));
    // The first token reached the helper after it was overtaken, and went again.
    EXPECT_EQ(helper->tokens, (QMap<QString, QString> {{u"hubot"_s, u"ghp_two"_s}}));
    EXPECT_EQ(receipts->receipts, QList {receipt(u"hubot"_s, u"ghp_two"_s, State::verified)});
    const qsizetype rejected = helper->calls.indexOf(u"reject octo"_s);
    ASSERT_GE(rejected, 0);
    EXPECT_LT(rejected, helper->calls.indexOf(u"lookup hubot"_s));
    const std::optional<GitCredentialContext> handed = context();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->login, u"hubot"_s);
}

TEST_F(CredentialCoordinatorTest, DisconnectOvertakesAProvisioningAndCleansUpAfterIt)
{
    ASSERT_TRUE(connect(u"old"_s, u"ghp_old"_s));
    helper->approveGate.close();
    QCoro::Task<GitCredentialConnectResult> connecting = coordinator->connect(u"octo"_s, u"ghp_one"_s);
    QCoro::Task<GitCredentialCleanupResult> disconnecting = coordinator->disconnect();
    helper->approveGate.open();
    EXPECT_TRUE(isCancelled(QCoro::waitFor(std::move(connecting))));
    EXPECT_TRUE(QCoro::waitFor(std::move(disconnecting)));
    EXPECT_TRUE(helper->tokens.isEmpty());
    EXPECT_TRUE(receipts->receipts.isEmpty());
    EXPECT_EQ(context(), std::nullopt);
}

TEST_F(CredentialCoordinatorTest, AContextRequestWaitsForTheProvisioning)
{
    helper->approveGate.close();
    QCoro::Task<GitCredentialConnectResult> connecting = coordinator->connect(u"octo"_s, u"ghp_one"_s);
    QCoro::Task<GitCredentialContextResult> waiting = coordinator->credentialContext();
    std::stop_source stop;
    QCoro::Task<GitCredentialContextResult> cancelled = coordinator->credentialContext(stop.get_token());
    stop.request_stop();
    EXPECT_TRUE(isCancelled(QCoro::waitFor(std::move(cancelled))));
    helper->approveGate.open();
    ASSERT_TRUE(QCoro::waitFor(std::move(connecting)));
    const GitCredentialContextResult handed = QCoro::waitFor(std::move(waiting));
    ASSERT_TRUE(handed && *handed);
    EXPECT_EQ((*handed)->login, u"octo"_s);
}

TEST_F(CredentialCoordinatorTest, TheRecheckRestoresADeletedItemAndSurvivesATimeOut)
{
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    helper->tokens.clear(); // the user deleted the item
    EXPECT_TRUE(context());
    EXPECT_EQ(helper->tokens.value(u"octo"_s), u"ghp_one"_s);
    EXPECT_EQ(receipts->receipts, QList {receipt(u"octo"_s, u"ghp_one"_s, State::verified)});

    helper->lookupFailures.insert(u"octo"_s, GitCredentialStoreError::timedOut);
    EXPECT_EQ(context(), std::nullopt);
    helper->lookupFailures.clear();
    EXPECT_TRUE(context()); // the account stayed active
}

TEST_F(CredentialCoordinatorTest, ADisconnectDuringTheRecheckCancelsIt)
{
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    helper->lookupGate.close();
    QCoro::Task<GitCredentialContextResult> checking = coordinator->credentialContext();
    QCoro::Task<GitCredentialCleanupResult> disconnecting = coordinator->disconnect();
    helper->lookupGate.open();
    EXPECT_TRUE(isCancelled(QCoro::waitFor(std::move(checking))));
    EXPECT_TRUE(QCoro::waitFor(std::move(disconnecting)));
    EXPECT_TRUE(helper->tokens.isEmpty());
}

TEST_F(CredentialCoordinatorTest, DisconnectWithoutReceiptsAsksNoHelper)
{
    EXPECT_TRUE(QCoro::waitFor(coordinator->disconnect()));
    EXPECT_TRUE(helper->calls.isEmpty());
}

TEST_F(CredentialCoordinatorTest, CleanUpTouchesOnlyOwnUnkeptReceipts)
{
    helper->tokens = {{u"kept"_s, u"t_kept"_s}, {u"mine"_s, u"t_mine"_s},
                      {u"shared"_s, u"t_shared"_s}, {u"changed"_s, u"t_new"_s}};
    receipts->receipts = {receipt(u"kept"_s, u"t_kept"_s, State::verified),
                          receipt(u"mine"_s, u"t_mine"_s, State::verified),
                          receipt(u"shared"_s, u"t_shared"_s, State::verified, u"other.app"_s),
                          receipt(u"changed"_s, u"t_old"_s, State::verified),
                          receipt(u"gonePending"_s, u"t_x"_s, State::pending)};
    const GitCredentialCleanupResult result
        = QCoro::waitFor(coordinator->reconcileOwnedCredentials(u"kept"_s));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GitCredentialCleanupCancellableError(GitCredentialCleanupError::incomplete(
                                  {{u"changed"_s, Reason::credentialChanged}})));
    EXPECT_EQ(helper->tokens,
              (QMap<QString, QString> {{u"kept"_s, u"t_kept"_s}, {u"shared"_s, u"t_shared"_s},
                                       {u"changed"_s, u"t_new"_s}}));
    EXPECT_EQ(receipts->receipts,
              (QList {receipt(u"kept"_s, u"t_kept"_s, State::verified),
                      receipt(u"shared"_s, u"t_shared"_s, State::verified, u"other.app"_s),
                      receipt(u"changed"_s, u"t_old"_s, State::verified)}));
}

TEST_F(CredentialCoordinatorTest, AnUnconfirmedRemovalIsReportedUntilForgotten)
{
    ASSERT_TRUE(connect(u"octo"_s, u"ghp_one"_s));
    // Retired: the clean-up runs for logins no longer active.
    receipts->receipts.append(receipt(u"old"_s, u"ghp_old"_s, State::verified));
    const GitCredentialCleanupCancellableError unconfirmed
        = GitCredentialCleanupError::incomplete({{u"old"_s, Reason::removalUnconfirmed}});
    EXPECT_EQ(QCoro::waitFor(coordinator->reconcileOwnedCredentials(std::nullopt)),
              std::unexpected(unconfirmed));
    ASSERT_TRUE(QCoro::waitFor(coordinator->forgetUnconfirmedCredentials(std::nullopt)));
    EXPECT_EQ(receipts->receipts, QList {receipt(u"octo"_s, u"ghp_one"_s, State::verified)});
    EXPECT_TRUE(QCoro::waitFor(coordinator->reconcileOwnedCredentials(std::nullopt)));
}

TEST_F(CredentialCoordinatorTest, CleanUpGoesOnPastAFailingLogin)
{
    helper->tokens = {{u"a"_s, u"t_a"_s}, {u"b"_s, u"t_b"_s}, {u"c"_s, u"t_c"_s}};
    helper->lookupFailures.insert(u"a"_s, GitCredentialStoreError::timedOut);
    receipts->receipts = {receipt(u"a"_s, u"t_a"_s, State::verified),
                          receipt(u"b"_s, u"t_b"_s, State::verified),
                          receipt(u"c"_s, u"t_c"_s, State::verified)};
    helper->keepsErased = true;
    helper->tokens.remove(u"b"_s);
    receipts->receipts[1].state = State::pending;
    const GitCredentialCleanupCancellableError expected = GitCredentialCleanupError::incomplete(
        {{u"a"_s, Reason::helperUnavailable}, {u"c"_s, Reason::helperUnavailable}});
    EXPECT_EQ(QCoro::waitFor(coordinator->disconnect()), std::unexpected(expected));
    // "b" (pending, no credential) went; "c" was not seen erased and stays.
    EXPECT_EQ(receipts->receipts, (QList {receipt(u"a"_s, u"t_a"_s, State::verified),
                                          receipt(u"c"_s, u"t_c"_s, State::verified)}));

    receipts->failsLoadAll = true;
    const GitCredentialCleanupCancellableError unreadable
        = GitCredentialCleanupError::ownershipRecordsUnavailable();
    EXPECT_EQ(QCoro::waitFor(coordinator->disconnect()), std::unexpected(unreadable));
    EXPECT_EQ(QCoro::waitFor(coordinator->forgetUnconfirmedCredentials(std::nullopt)),
              std::unexpected(unreadable));
}

} // namespace
