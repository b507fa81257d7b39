#include "conversationstorefixture.h"

#include "agent/conversations/agentcheckoutidentity.h"

using namespace kestrune;
using Availability = AgentConversationStoreCore::WorktreeAvailability;

namespace {

class CheckoutIdentity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        repository = folder.temporaryPath() + "/repo";
        QDir().mkpath(repository);
        git({"init", "-q", "-b", "main"}, repository);
        git({"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q",
             "--allow-empty", "-m", "first"},
            repository);
        linked = folder.temporaryPath() + "/linked";
        git({"worktree", "add", "-q", "-b", "feature", linked}, repository);
    }

    static void git(const QStringList &arguments, const QString &where)
    {
        test::runToEnd(QStringLiteral("/usr/bin/git"), arguments, where);
    }

    AgentConversationResult<QString> identity(const QString &path)
    {
        return AgentCheckoutIdentity::of(files, path);
    }

    test::ConversationStoreFolder folder;
    AgentConversationDiskFiles files{folder.storageRoot()};
    QString repository;
    QString linked;
};

QString invalidText(const AgentConversationResult<QString> &result)
{
    if (result)
        return QStringLiteral("(succeeded)");
    const auto *invalid = result.error().storeError<AgentConversationStoreError::InvalidAsset>();
    return invalid ? invalid->text : result.error().description();
}

} // namespace

TEST_F(CheckoutIdentity, PinsFolderGitFolderAndCommonFolder)
{
    const QString plain = folder.temporaryPath() + "/plain";
    QDir().mkpath(plain);
    const QString folderIdentity = files.directoryIdentity(plain).value();
    EXPECT_EQ(identity(plain).value(), folderIdentity + ":directory");

    const QString main = identity(repository).value();
    EXPECT_EQ(main, files.directoryIdentity(repository).value() + ":"
                        + files.directoryIdentity(repository + "/.git").value());

    // A linked worktree: ".git" is a file naming its git folder, which has a "commondir".
    const auto linkedIdentity = identity(linked);
    ASSERT_TRUE(linkedIdentity) << linkedIdentity.error().description().toStdString();
    const QString worktree = *linkedIdentity;
    const QStringList parts = worktree.split(u':');
    ASSERT_EQ(parts.size(), 6);
    EXPECT_EQ(parts.mid(4).join(u':'), files.directoryIdentity(repository + "/.git").value());

    // A relative "gitdir:" resolves against the checkout.
    const QString gitFolder = QString::fromUtf8(test::readFile(linked + "/.git")).mid(7).trimmed();
    test::writeFile(linked + "/.git",
                    "gitdir: " + QDir(linked).relativeFilePath(gitFolder).toUtf8() + "\n");
    EXPECT_EQ(identity(linked).value_or(QString()), worktree);
}

TEST_F(CheckoutIdentity, RefusesDamagedGitFiles)
{
    const QString gitFile = linked + "/.git";
    const QByteArray original = test::readFile(gitFile);
    const QString gitFolder = QString::fromUtf8(original).mid(7).trimmed();
    const struct
    {
        QByteArray gitText;
        QByteArray commondir;
        const char *expected;
    } cases[] = {
        {"worktree: elsewhere\n", {}, "Invalid checkout identity"},
        {QByteArray("gitdir: /x\0y", 12), {}, "Invalid checkout identity"},
        {"gitdir:   \n", {}, "Missing checkout identity"},
        {original, "  \n", "Missing repository identity"},
        {original, QByteArray("../..\0", 6), "Invalid repository identity"},
    };
    const QByteArray commondir = test::readFile(gitFolder + "/commondir");
    for (const auto &c : cases) {
        test::writeFile(gitFile, c.gitText);
        test::writeFile(gitFolder + "/commondir", c.commondir.isNull() ? commondir : c.commondir);
        EXPECT_EQ(invalidText(identity(linked)), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST_F(CheckoutIdentity, ComparesInodesOnly)
{
    EXPECT_EQ(AgentCheckoutIdentity::inodeComponents("1:10:2:20:3:30"),
              QStringList({"10", "20", "30"}));
    EXPECT_EQ(AgentCheckoutIdentity::inodeComponents("1:10:directory"),
              QStringList({"10", "directory"}));
    EXPECT_EQ(AgentCheckoutIdentity::inodeComponents("9:10:2:20"),
              AgentCheckoutIdentity::inodeComponents("1:10:5:20"));
}

TEST_F(CheckoutIdentity, ReportsWorktreeAvailability)
{
    const QString checkout = identity(linked).value();
    const QStringList parts = checkout.split(u':');
    QStringList movedVolume = parts;
    movedVolume[0] = movedVolume[2] = movedVolume[4] = QStringLiteral("777");

    const struct
    {
        QString worktreeID;
        std::optional<QString> recorded;
        Availability expected;
    } cases[] = {
        {linked, checkout, Availability::available},
        {linked, movedVolume.join(u':'), Availability::available},
        {linked, std::nullopt, Availability::unverified},
        {linked, "1:2:3:4:5:6", Availability::changed},
        {folder.temporaryPath() + "/gone", checkout, Availability::missing},
        {"repo-scoped", std::nullopt, Availability::notCheckoutBound},
    };
    for (const auto &c : cases) {
        AgentConversation record = folder.record(1, c.worktreeID);
        record.worktreeIdentity = c.recorded;
        folder.put(record);
        const auto availability = folder.store()->worktreeAvailability(record.id);
        ASSERT_TRUE(availability) << availability.error().description().toStdString();
        EXPECT_EQ(*availability, c.expected) << c.worktreeID.toStdString();
    }
}
