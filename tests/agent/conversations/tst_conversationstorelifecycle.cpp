#include "conversationstorefixture.h"

#include "core/childprocess.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace kestrune;
using namespace std::chrono_literals;
using Error = AgentConversationStoreError;

namespace {

template<typename T, typename R>
bool failsWith(const R &result)
{
    return !result && result.error().template storeError<T>() != nullptr;
}

class StoreLifecycle : public ::testing::Test
{
protected:
    test::ConversationStoreFolder folder;
};

} // namespace

TEST_F(StoreLifecycle, OpensWithPrivateLocksAndPublishesOnlyChanges)
{
    const AgentConversation record = folder.record();
    folder.put(record);
    auto store = folder.store();
    ASSERT_EQ(store->conversations()->size(), 1);
    for (const char *lock : {"writer.lock", "presence.lock"}) {
        struct stat status;
        ASSERT_EQ(::stat(QFile::encodeName(folder.root() + "/" + lock).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600) << lock;
    }
    EXPECT_FALSE(QFileInfo::exists(folder.root() + "/generation"));

    ASSERT_TRUE(store->rename(record.id, "New", 1));
    const QByteArray generation = test::readFile(folder.root() + "/generation");
    EXPECT_TRUE(UUIDCoding::uuid(QString::fromLatin1(generation)));
    ASSERT_TRUE(store->conversations());
    EXPECT_EQ(test::readFile(folder.root() + "/generation"), generation);
}

TEST_F(StoreLifecycle, QuarantinesDamagedFoldersAndIgnoresOthers)
{
    const AgentConversation good = folder.record(1);
    folder.put(good);
    AgentConversation lower = folder.record(2);
    folder.put(lower, UUIDCoding::string(lower.id).toLower());
    const QString noRecord = UUIDCoding::string(QUuid::createUuid());
    QDir().mkpath(folder.root() + "/" + noRecord);
    const AgentConversation mismatched = folder.record(3);
    folder.put(mismatched, UUIDCoding::string(QUuid::createUuid()));
    const AgentConversation linked = folder.record(4);
    folder.put(linked, "elsewhere");
    QDir().mkpath(folder.folder(linked.id));
    QFile::link(folder.root() + "/elsewhere/record.json",
                folder.folder(linked.id) + "/record.json");
    const QString torn = UUIDCoding::string(QUuid::createUuid());
    test::writeFile(folder.root() + "/" + torn + "/record.json", R"({"schemaVersion":1,"conv)");
    const QString oversized = UUIDCoding::string(QUuid::createUuid());
    QDir().mkpath(folder.root() + "/" + oversized);
    QFile huge(folder.root() + "/" + oversized + "/record.json");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.resize(AgentConversationStorageLayout::payloadLimit + 1); // sparse: costs no disk
    huge.close();
    QDir().mkpath(folder.root() + "/junk");
    folder.put(folder.record(5), ".staging-x");

    auto store = folder.store();
    const auto list = store->conversations();
    ASSERT_TRUE(list) << list.error().description().toStdString();
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(1).id, lower.id);
    EXPECT_EQ(store->storageMaintenanceIssues().size(), 5);

    QStringList quarantined = folder.entries().filter(".quarantine-");
    EXPECT_EQ(quarantined.size(), 5);
    EXPECT_TRUE(quarantined.filter(".quarantine-" + noRecord + "-").size() == 1);
    EXPECT_TRUE(folder.entries().contains("junk"));
    EXPECT_FALSE(folder.entries().contains(".staging-x")); // alone with the folder: removed

    // A lower-case folder keeps working for writes.
    ASSERT_TRUE(store->rename(lower.id, "Renamed", 1));
    EXPECT_EQ(folder.store()->conversation(lower.id)->title, "Renamed");
}

TEST_F(StoreLifecycle, KeepsTheNewestTwentyIssues)
{
    for (int i = 0; i < 25; ++i)
        QDir().mkpath(folder.root() + "/" + UUIDCoding::string(QUuid::createUuid()));
    auto store = folder.store();
    ASSERT_TRUE(store->conversations());
    EXPECT_EQ(store->storageMaintenanceIssues().size(), 20);
}

TEST_F(StoreLifecycle, RefusesUnknownSchemasAndBadMigrationMaps)
{
    for (int version : {2, 0}) {
        const AgentConversation record = folder.record();
        QJsonObject envelope = AgentConversationStorageLayout::envelope(record);
        envelope["schemaVersion"] = version;
        test::writeFile(folder.folder(record.id) + "/record.json",
                        QJsonDocument(envelope).toJson());
        const auto list = folder.store()->conversations();
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().storeError<Error::FutureSchema>()->version, version);
        EXPECT_TRUE(folder.entries().filter(".quarantine-").isEmpty());
        QDir(folder.folder(record.id)).removeRecursively();
    }

    test::writeFile(folder.root() + "/migration.json", R"({"ids":{},"deleted":[]})");
    EXPECT_FALSE(folder.store()->conversations());
    test::writeFile(folder.root() + "/migration.json",
                    R"({"ids":{},"deleted":[],"completedWorktrees":["/w"]})");
    EXPECT_TRUE(folder.store()->conversations());
}

TEST_F(StoreLifecycle, ASecondStoreReloadsAfterAnotherStoreWrites)
{
    const AgentConversation record = folder.record();
    folder.put(record);
    auto first = folder.store();
    auto second = folder.store();
    ASSERT_EQ(second->conversation(record.id)->title, "Chat");
    ASSERT_TRUE(first->rename(record.id, "From the first", 1));
    EXPECT_EQ(second->conversation(record.id)->title, "From the first");
    EXPECT_EQ(second->rename(record.id, "Again", 2)->revision, 3u);
}

TEST_F(StoreLifecycle, AnotherProcessHoldingTheWriterLockLeavesReadsOnly)
{
    const AgentConversation record = folder.record();
    folder.put(record);
    auto store = folder.store(1500ms);
    ASSERT_TRUE(store->conversations()); // makes the folder and its lock files

    ProcessLaunch launch;
    launch.program = QStringLiteral("/usr/bin/flock");
    launch.arguments = {"-x", folder.root() + "/writer.lock", "-c", "echo locked; exec sleep 60"};
    auto output = std::make_shared<std::atomic<bool>>(false);
    ChildProcess::Handlers handlers;
    handlers.output = [output](ProcessStream, QByteArrayView bytes) {
        if (bytes.contains("locked"))
            *output = true;
    };
    auto holder = ChildProcess::start(launch, handlers);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(test::eventually([&] { return output->load(); }, 30s));

    EXPECT_TRUE(failsWith<Error::Busy>(store->rename(record.id, "x", 1)));
    // Once refused, the next attempt does not wait out the lock wait again.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(failsWith<Error::Busy>(store->rename(record.id, "x", 1)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(Error{Error::Busy{}}.errorDescription(),
              "Conversation storage is being used by another Kestrune instance. "
              "Close that instance and retry.");
    ASSERT_TRUE(store->conversations());

    // Unlocked reads reload when a record changes on disk.
    AgentConversation changed = record;
    changed.title = "Changed elsewhere";
    changed.revision = 2;
    folder.put(changed);
    EXPECT_EQ(store->conversation(record.id)->title, "Changed elsewhere");

    // A fresh store reads the folder without taking it over.
    QDir().mkpath(folder.root() + "/" + UUIDCoding::string(QUuid::createUuid()));
    auto reader = folder.store(100ms);
    EXPECT_EQ(reader->conversations()->size(), 1);
    EXPECT_TRUE(folder.entries().filter(".quarantine-").isEmpty());

    (*holder)->stopTree(1s);
    (*holder)->finished().waitForFinished();
    EXPECT_EQ(store->rename(record.id, "Mine again", 2)->title, "Mine again");
}

TEST_F(StoreLifecycle, AClosedStoreRefusesEverything)
{
    QDir().mkpath(folder.root() + "/" + UUIDCoding::string(QUuid::createUuid()));
    auto store = folder.store();
    ASSERT_TRUE(store->conversations());
    store->close();
    EXPECT_TRUE(failsWith<Error::Closed>(store->conversations()));
    EXPECT_TRUE(failsWith<Error::Closed>(store->rename(QUuid::createUuid(), "x", 1)));
    EXPECT_EQ(store->storageMaintenanceIssues().size(), 1);
    // Its locks are gone: another store takes the folder over at once.
    EXPECT_TRUE(failsWith<Error::MissingConversation>(
        folder.store(0ms)->rename(QUuid::createUuid(), "x", 1)));
}

TEST(ConversationStorageLayout, BoundsPayloadsAtTheLimit)
{
    const qint64 limit = AgentConversationStorageLayout::payloadLimit;
    EXPECT_TRUE(AgentConversationStorageLayout::boundedPayload(QByteArray(limit, 'x')));
    const auto over = AgentConversationStorageLayout::boundedPayload(QByteArray(limit + 1, 'x'));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().description(),
              "This conversation exceeds its storage limit of 67108864 bytes. "
              "Its previous saved version is preserved.");
}
