#include "git/credentials/gitcredentialreceipt.h"
#include "support/testsupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

JsonResult<GitCredentialReceipt> decoded(const char *json)
{
    return GitCredentialReceipt::fromJson(jsonObject(json));
}

TEST(CredentialReceiptTest, RoundTripsAndDropsUnknownKeys)
{
    const JsonResult<GitCredentialReceipt> receipt = decoded(
        R"({"state": "verified", "host": "github.test", "login": "octo", "extra": true,
            "tokenFingerprint": "ab", "ownerNamespace": "net.kestrune.macos", "schemaVersion": 1})");
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->state, GitCredentialReceipt::State::verified);
    EXPECT_EQ(receipt->login, u"octo"_s);
    const QJsonObject written = receipt->toJson();
    EXPECT_FALSE(written.contains(u"extra"_s));
    EXPECT_EQ(GitCredentialReceipt::fromJson(written), receipt);
}

TEST(CredentialReceiptTest, RefusesMissingKeysWrongTypesAndUnknownStates)
{
    for (const char *json : {
             R"({"schemaVersion": 1, "host": "h", "login": "l", "tokenFingerprint": "f", "ownerNamespace": "n", "state": "Verified"})",
             R"({"schemaVersion": 1, "host": "h", "login": "l", "tokenFingerprint": "f", "ownerNamespace": "n"})",
             R"({"schemaVersion": "1", "host": "h", "login": "l", "tokenFingerprint": "f", "ownerNamespace": "n", "state": "pending"})",
             R"({"schemaVersion": 1.5, "host": "h", "login": "l", "tokenFingerprint": "f", "ownerNamespace": "n", "state": "pending"})",
             R"({"schemaVersion": 1, "host": 3, "login": "l", "tokenFingerprint": "f", "ownerNamespace": "n", "state": "pending"})",
         })
        EXPECT_FALSE(decoded(json)) << json;
}

} // namespace
