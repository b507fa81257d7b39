#include "github/appgitinfrastructure.h"
#include "github/gitcredentialreceiptrecord.h"
#include "github/gitcredentialreceiptstore.h"
#include "support/testsupport.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;

namespace {

using Verdict = GitCredentialReceiptRecord::Verdict;

QByteArray record(const char *version, const char *login = "octo", const char *state = "pending")
{
    return QByteArray(R"({"schemaVersion": )") + version + R"(, "host": "github.test", "login": ")"
        + login + R"(", "tokenFingerprint": "ab", "ownerNamespace": "ns", "state": ")" + state
        + R"("})";
}

TEST(CredentialReceiptRecordTest, TheAccountIsTheDigestOfTheIdentity)
{
    const QByteArray identity("github.test\0octo\0ns", 19);
    EXPECT_EQ(GitCredentialReceiptRecord::account(u"github.test"_s, u"octo"_s, u"ns"_s),
              QString::fromLatin1(
                  QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex()));
}

TEST(CredentialReceiptRecordTest, DeletesOnlyRecordsProvenInvalid)
{
    const QString account = GitCredentialReceiptRecord::account(u"github.test"_s, u"octo"_s, u"ns"_s);
    struct Row
    {
        QByteArray data;
        Verdict verdict;
    };
    const QList<Row> rows {
        {record("1"), Verdict::valid},
        // Written by a newer version, whatever its shape: kept.
        {record("2"), Verdict::newer},
        {R"({"schemaVersion": 7, "owner": {"v": 2}})", Verdict::newer},
        // Nothing here can tell which version wrote it: kept.
        {"not json", Verdict::unreadable},
        {R"({"host": "github.test"})", Verdict::unreadable},
        {R"({"schemaVersion": "1"})", Verdict::unreadable},
        {R"({"schemaVersion": 1.5})", Verdict::unreadable},
        // Claims this version but breaks it, or belongs to another account, or predates all.
        {record("1", "octo", "Verified"), Verdict::invalid},
        {R"({"schemaVersion": 1, "host": "github.test"})", Verdict::invalid},
        {record("1", "someone-else"), Verdict::invalid},
        {record("0"), Verdict::invalid},
    };
    for (const Row &row : rows) {
        const GitCredentialReceiptRecord read = GitCredentialReceiptRecord::read(account, row.data);
        EXPECT_EQ(read.verdict, row.verdict) << row.data.toStdString();
        EXPECT_EQ(read.receipt.has_value(), row.verdict == Verdict::valid);
    }
}

TEST(CredentialReceiptRecordTest, NamesTheServiceAndTheOwnerNamespace)
{
    EXPECT_EQ(GitCredentialReceiptStore::serviceName(),
              u"com.maplebrook.kestrune.git-credential-ownership"_s);
    EXPECT_EQ(AppGitInfrastructure::credentialOwnerNamespace(u"net.kestrune.macos"_s),
              u"net.kestrune.macos"_s);
    EXPECT_EQ(AppGitInfrastructure::credentialOwnerNamespace({}), std::nullopt);
}

} // namespace
