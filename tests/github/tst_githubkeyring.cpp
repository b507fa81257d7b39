#include "git/credentials/gitcredentialcoordinator.h"
#include "git/credentials/gitcredentialstore.h"
#include "git/processgitcommandexecutor.h"
#include "git/remote/gitmanagedcredentialhelper.h"
#include "github/gitcredentialreceiptrecord.h"
#include "github/gitcredentialreceiptstore.h"
#include "support/testsupport.h"

#include "core/usertoolpath.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using State = GitCredentialReceipt::State;

class PassThroughToolPath final : public UserToolPathResolving
{
public:
    QProcessEnvironment environment(const QProcessEnvironment &augmenting) override
    {
        return augmenting;
    }
};

// The store's item schema, as another copy of the application would write it.
const SecretSchema *receiptSchema()
{
    static const SecretSchema schema {
        "com.maplebrook.kestrune.GitCredentialOwnership",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

class KeyringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("KESTRUNE_TEST_KEYRING") != u"1"_s)
            GTEST_SKIP() << "No Secret Service for this test: run it through "
                            "tests/github/with-keyring, with dbus-run-session and "
                            "gnome-keyring-daemon installed (scripts/setup installs both).";
    }

    void writeRaw(const QString &account, const QByteArray &data)
    {
        GError *error = nullptr;
        secret_password_store_sync(receiptSchema(), SECRET_COLLECTION_DEFAULT, "raw",
                                   data.constData(), nullptr, &error, "service",
                                   service.toUtf8().constData(), "account",
                                   account.toUtf8().constData(), "host", "github.test", nullptr);
        ASSERT_EQ(error, nullptr);
    }

    bool rawExists(const QString &account)
    {
        gchar *secret = secret_password_lookup_sync(receiptSchema(), nullptr, nullptr, "service",
                                                    service.toUtf8().constData(), "account",
                                                    account.toUtf8().constData(), nullptr);
        secret_password_free(secret);
        return secret != nullptr;
    }

    static GitCredentialReceipt receipt(const QString &host, const QString &login,
                                        const QString &owner, State state = State::pending)
    {
        GitCredentialReceipt made;
        made.host = host;
        made.login = login;
        made.tokenFingerprint = GitCredentialCoordinator::fingerprint(login);
        made.ownerNamespace = owner;
        made.state = state;
        return made;
    }

    const QString service = u"kestrune-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::shared_ptr<GitCredentialReceiptStore> store
        = std::make_shared<GitCredentialReceiptStore>(service);
};

TEST_F(KeyringTest, KeepsReceiptsByIdentityAndDeletesOnlyProvenInvalidRecords)
{
    const GitCredentialReceipt mine = receipt(u"github.test"_s, u"octo"_s, u"ns.a"_s);
    const GitCredentialReceipt theirs = receipt(u"github.test"_s, u"octo"_s, u"ns.b"_s);
    const GitCredentialReceipt elsewhere = receipt(u"other.test"_s, u"octo"_s, u"ns.a"_s);
    for (const GitCredentialReceipt &saved : {mine, theirs, elsewhere})
        ASSERT_TRUE(QCoro::waitFor(store->save(saved)));
    GitCredentialReceipt verified = mine;
    verified.state = State::verified;
    ASSERT_TRUE(QCoro::waitFor(store->save(verified)));

    const QString newer = u"newer-account"_s;
    const QString garbage = u"garbage-account"_s;
    const QString misfiled = u"misfiled-account"_s;
    writeRaw(newer, R"({"schemaVersion": 2, "identity": {"host": "github.test"}})");
    writeRaw(garbage, "\x01 not a record");
    writeRaw(misfiled, QJsonDocument(mine.toJson()).toJson());

    using Loaded = GitCredentialReceiptResult<std::optional<GitCredentialReceipt>>;
    EXPECT_EQ(QCoro::waitFor(store->load(u"github.test"_s, u"octo"_s, u"ns.a"_s)),
              Loaded(verified));
    EXPECT_EQ(QCoro::waitFor(store->load(u"github.test"_s, u"nobody"_s, u"ns.a"_s)),
              Loaded(std::nullopt));
    auto all = QCoro::waitFor(store->loadAll(u"github.test"_s));
    ASSERT_TRUE(all);
    std::ranges::sort(*all, {}, &GitCredentialReceipt::ownerNamespace);
    EXPECT_EQ(*all, (QList {verified, theirs}));
    EXPECT_TRUE(rawExists(newer));
    EXPECT_TRUE(rawExists(garbage));
    EXPECT_FALSE(rawExists(misfiled));

    ASSERT_TRUE(QCoro::waitFor(store->remove(u"github.test"_s, u"octo"_s, u"ns.a"_s)));
    ASSERT_TRUE(QCoro::waitFor(store->remove(u"github.test"_s, u"octo"_s, u"ns.a"_s)));
    EXPECT_EQ(QCoro::waitFor(store->load(u"github.test"_s, u"octo"_s, u"ns.a"_s)),
              Loaded(std::nullopt));
}

TEST_F(KeyringTest, TwoInstallationsShareTheHelperAndTakeBackOnlyTheirOwn)
{
    if (!QFileInfo(managedCredentialHelperPath()).isExecutable())
        GTEST_SKIP() << "git's libsecret helper is not built: run scripts/setup";
    PassThroughToolPath toolPath;
    auto executor = std::make_shared<ProcessGitCommandExecutor>(
        ProcessGitCommandExecutor::defaultExecutable(), std::nullopt, toolPath);
    auto helper = std::make_shared<GitCredentialStore>(executor, u"/"_s, 10s);
    auto first = GitCredentialCoordinator::create(helper, store, u"ns.a"_s);
    auto second = GitCredentialCoordinator::create(helper, store, u"ns.b"_s);
    const QString host = GitCredentialCoordinator::gitHubHost();

    ASSERT_TRUE(QCoro::waitFor(first->connect(u"octo"_s, u"ghp_first"_s)));
    const GitCredential held {host, u"octo"_s, u"ghp_first"_s};
    EXPECT_EQ(QCoro::waitFor(helper->lookup(host, u"octo"_s)), GitCredentialLookupResult(held));
    EXPECT_EQ(QCoro::waitFor(second->connect(u"octo"_s, u"ghp_second"_s)),
              std::unexpected(GitCredentialProvisioningError::conflictingUnownedCredential));
    EXPECT_TRUE(QCoro::waitFor(second->disconnect()));
    EXPECT_EQ(QCoro::waitFor(helper->lookup(host, u"octo"_s)), GitCredentialLookupResult(held));

    ASSERT_TRUE(QCoro::waitFor(first->disconnect()));
    EXPECT_EQ(QCoro::waitFor(helper->lookup(host, u"octo"_s)), GitCredentialLookupResult(std::nullopt));
    EXPECT_EQ(QCoro::waitFor(store->loadAll(host)), QList<GitCredentialReceipt> {});
}

} // namespace
