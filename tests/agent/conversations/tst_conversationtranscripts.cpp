#include "conversationstorefixture.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace kestrune;
using Error = AgentConversationStoreError;
using SavedMessage = AgentSessionState::SavedMessage;
using SavedAttachment = SavedMessage::SavedAttachment;

namespace {

// The disk, except that writes to paths ending in `failing` report a failure, after writing
// when `lands` is set.
class FailingWrites : public AgentConversationDiskFiles
{
public:
    using AgentConversationDiskFiles::AgentConversationDiskFiles;

    AgentConversationResult<void> write(const QByteArray &data, const QString &path) override
    {
        if (!failing.isEmpty() && path.endsWith(failing)) {
            if (lands)
                AgentConversationDiskFiles::write(data, path);
            return std::unexpected(FileSystemError{path, EIO, QStringLiteral("I/O error")});
        }
        return AgentConversationDiskFiles::write(data, path);
    }

    QString failing;
    bool lands = false;
};

SavedMessage message(const QString &text, QList<SavedAttachment> attachments = {},
                     SavedMessage::Role role = SavedMessage::Role::user)
{
    SavedMessage m;
    m.role = role;
    m.timestamp = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
    SavedMessage::SavedBlock block;
    block.text = text;
    m.blocks = {block};
    if (!attachments.isEmpty())
        m.attachments = attachments;
    return m;
}

class StoreTranscripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files = std::make_shared<FailingWrites>(folder.storageRoot());
        store = std::make_unique<AgentConversationStoreCore>(
            folder.storageRoot(), files, [this] { return folder.clock; }, std::chrono::seconds(5));
        AgentConversationCreation creation;
        creation.worktreeID = creation.workingDirectory = QStringLiteral("/w");
        creation.repositoryID = QStringLiteral("repo");
        creation.providerID = QStringLiteral("claude");
        creation.state = state({});
        record = store->create(creation).value();
    }

    // A file to attach, `size` bytes.
    SavedAttachment file(const QString &name, qint64 size = 10)
    {
        const QString path = folder.temporaryPath() + "/user/" + name;
        test::writeFile(path, QByteArray(size, 'a'));
        return SavedAttachment{name, "text/plain", path, std::nullopt, false, false, size, {}};
    }

    AgentSessionState state(QList<SavedMessage> messages)
    {
        AgentSessionState s;
        s.sessionID = QStringLiteral("s1");
        s.lastActivityDate = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);
        s.messages = messages;
        return s;
    }

    AgentConversationResult<AgentConversation>
    save(const AgentSessionState &s, QStringList ids = {},
         std::optional<AgentConversationRuntimeMetadata> metadata = std::nullopt,
         std::optional<AgentInterruptedTurnState> turn = std::nullopt)
    {
        auto saved = store->saveTranscript(s, record.id, record.segments.last().id,
                                           record.revision, ids, metadata, turn, false);
        if (saved)
            record = *saved;
        return saved;
    }

    QStringList attachmentFiles() const
    {
        return QDir(folder.folder(record.id) + "/attachments").entryList(QDir::Files);
    }
    QStringList conversationFiles() const
    {
        return QDir(folder.folder(record.id)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    test::ConversationStoreFolder folder;
    std::shared_ptr<FailingWrites> files;
    std::unique_ptr<AgentConversationStoreCore> store;
    AgentConversation record;
};

} // namespace

TEST_F(StoreTranscripts, OwnsAttachmentsOnceAndResolvesThemOnRead)
{
    const SavedAttachment shot = file("shot.png", 300);
    SavedAttachment folderAttachment{"dir", "inode/directory", folder.temporaryPath(),
                                     std::nullopt, true, false, std::nullopt, {}};
    ASSERT_TRUE(save(state({message("look", {shot, folderAttachment}), message("ok")}),
                     {"m1", "m2"}));
    EXPECT_EQ(record.revision, 2u);
    ASSERT_EQ(attachmentFiles().size(), 1);
    const QString copy = folder.folder(record.id) + "/attachments/" + attachmentFiles().first();
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600);

    const AgentSessionState read = store->transcript(record.id, record.segments.last().id).value();
    const SavedAttachment &owned = read.messages[0].attachments->at(0);
    EXPECT_EQ(owned.storedPath, copy);
    EXPECT_EQ(owned.sourcePath, shot.storedPath);
    EXPECT_EQ(owned.byteSize, 300);
    EXPECT_EQ(read.messages[0].attachments->at(1), folderAttachment);
    EXPECT_EQ(read.messages[1].attachments, QList<SavedAttachment>()); // present, empty

    // Saving the hydrated messages again copies nothing; a message that changes its identity
    // gets a fresh copy and the old one is reclaimed.
    AgentSessionState next = read;
    next.messages.append(message("more"));
    ASSERT_TRUE(save(next, {"m1", "m2", "m3"}));
    EXPECT_EQ(attachmentFiles(), QStringList{QFileInfo(copy).fileName()});
    ASSERT_TRUE(save(next, {"n1", "m2", "m3"}));
    ASSERT_EQ(attachmentFiles().size(), 1);
    EXPECT_NE(attachmentFiles().first(), QFileInfo(copy).fileName());
    // Only the record and the current transcript remain.
    EXPECT_EQ(conversationFiles().size(), 2);
}

TEST_F(StoreTranscripts, AnUnchangedSaveWritesNothing)
{
    const AgentSessionState s = state({message("hello")});
    ASSERT_TRUE(save(s, {"a"}));
    const QStringList before = conversationFiles();
    const QByteArray recordBytes = test::readFile(folder.folder(record.id) + "/record.json");
    folder.clock = folder.clock.addSecs(30);
    AgentSessionState later = s;
    later.lastActivityDate = later.lastActivityDate.addSecs(60);
    const auto again = save(later, {"a"});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->revision, 2u);
    EXPECT_EQ(conversationFiles(), before);
    EXPECT_EQ(test::readFile(folder.folder(record.id) + "/record.json"), recordBytes);
    ASSERT_TRUE(save(state({message("hello"), message("more")}), {"a", "b"}));
    EXPECT_EQ(record.revision, 3u);
}

TEST_F(StoreTranscripts, AFailedCommitRemovesWhatTheSaveCreated)
{
    const QStringList before = conversationFiles();
    files->failing = "record.json";
    const auto failed = save(state({message("x", {file("a.txt")})}), {"m"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().posixCode(), EIO);
    EXPECT_EQ(conversationFiles(), before);
    EXPECT_TRUE(attachmentFiles().isEmpty());
    EXPECT_EQ(store->conversation(record.id)->revision, 1u);

    // A commit that landed although the write reported a failure counts as done.
    files->lands = true;
    const auto landed = save(state({message("y")}));
    ASSERT_TRUE(landed) << landed.error().description().toStdString();
    EXPECT_EQ(landed->revision, 2u);
}

TEST_F(StoreTranscripts, AttachmentLimits)
{
    const auto limitError = [&](QList<SavedAttachment> attachments) -> QString {
        const auto saved = save(state({message("x", attachments)}));
        return saved ? QString() : saved.error().description();
    };
    QList<SavedAttachment> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(file(QString::number(i)));
    EXPECT_EQ(limitError(eleven), "You can attach up to 10 items per message.");
    EXPECT_EQ(limitError({file("big", 5242881)}),
              "big is too large. The limit is 5.2 MB.");
    const QList<SavedAttachment> four{file("1", 5242880), file("2", 5242880), file("3", 5242880),
                                      file("4", 5242880)};
    EXPECT_EQ(limitError(four), QString());
    EXPECT_EQ(limitError(four + QList<SavedAttachment>{file("5", 1)}),
              "Attachments are limited to 21 MB in total.");
}

TEST_F(StoreTranscripts, RefusesBadSavesBeforeWriting)
{
    const auto invalidText = [](const AgentConversationResult<AgentConversation> &result) {
        const auto *invalid = result ? nullptr : result.error().storeError<Error::InvalidAsset>();
        return invalid ? invalid->text : QString();
    };
    const AgentSessionState s = state({message("a"), message("b")});
    EXPECT_EQ(invalidText(save(s, {"x", "x"})), "Invalid transcript source identities");
    EXPECT_EQ(invalidText(save(s, {"x", "y", "z"})), "Invalid transcript source identities");
    const QUuid other = QUuid::createUuid();
    EXPECT_EQ(invalidText(store->saveTranscript(s, record.id, other, 1, {}, std::nullopt,
                                                std::nullopt, false)),
              UUIDCoding::string(other));
    AgentSessionState foreign = s;
    foreign.sessionID = "s2";
    const auto foreignSave = save(foreign);
    ASSERT_FALSE(foreignSave);
    EXPECT_EQ(invalidText(foreignSave), "s2") << foreignSave.error().description().toStdString();

    AgentConversationRuntimeMetadata metadata("draft", "opus", std::nullopt,
                                              AgentNativeSessionKey{"codex", "store", "s1"}, {},
                                              std::nullopt, std::nullopt, std::nullopt);
    // An older session's segment binds only once its worktree's migration has finished.
    EXPECT_TRUE(save(s, {}, metadata).error().storeError<Error::MigrationIncomplete>());
    test::writeFile(folder.root() + "/migration.json",
                    R"({"ids":{},"deleted":[],"completedWorktrees":["/w"]})");
    store = folder.store();
    EXPECT_EQ(invalidText(save(s, {}, metadata)), "Native continuation identity changed");
    const auto stale = store->saveTranscript(s, record.id, record.segments.last().id, 7, {},
                                             std::nullopt, std::nullopt, false);
    EXPECT_EQ(*stale.error().storeError<Error::StaleRevision>(), (Error::StaleRevision{7, 1}));
    EXPECT_EQ(store->conversation(record.id)->revision, 1u);
}

TEST_F(StoreTranscripts, KeepsInterruptedTurnsAndDraftsForRecovery)
{
    SavedMessage partial = message("half", {file("turn.txt")}, SavedMessage::Role::assistant);
    const AgentInterruptedTurnState turn{"s1", "opus", {partial},
                                         QDateTime(QDate(2026, 2, 2), QTime(0, 0), Qt::UTC)};
    AgentAttachment draft{QUuid::createUuid(), "draft.txt", "text/plain",
                          file("draft.txt").storedPath, std::nullopt, false, false, 10};
    AgentConversationRuntimeMetadata metadata("typing", "opus", "default", std::nullopt,
                                              {draft}, "high", std::nullopt, std::nullopt);
    ASSERT_TRUE(save(state({message("q")}), {}, metadata, turn));
    ASSERT_TRUE(record.interruptedTurnID);
    EXPECT_EQ(record.draft, "typing");
    EXPECT_EQ(record.selectedEffort, "high");
    const QString turnFile = UUIDCoding::string(*record.interruptedTurnID) + ".interrupted.json";
    EXPECT_TRUE(conversationFiles().contains(turnFile));
    EXPECT_EQ(attachmentFiles().size(), 2);

    const auto recovered = store->interruptedRecovery(record.id).value();
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(recovered->messages[0].attachments->at(0).storedPath.startsWith(
        folder.folder(record.id) + "/attachments/"));

    // Without a turn the next save drops it, and a dropped draft's copy goes too.
    AgentConversationRuntimeMetadata cleared("", "opus", "default", std::nullopt, {}, "high",
                                             std::nullopt, std::nullopt);
    ASSERT_TRUE(save(state({message("q")}), {}, cleared));
    EXPECT_FALSE(record.interruptedTurnID);
    EXPECT_FALSE(conversationFiles().contains(turnFile));
    EXPECT_TRUE(attachmentFiles().isEmpty());
    EXPECT_EQ(store->interruptedRecovery(record.id).value(), std::nullopt);
}

TEST_F(StoreTranscripts, ReclaimKeepsWhatOtherFilesStillName)
{
    ASSERT_TRUE(save(state({message("x", {file("a.txt")})}), {"m"}));
    const QString copy = attachmentFiles().first();
    // An older transcript kept for recovery names the copy too.
    const QUuid recovery = record.segments.last().transcriptID;
    AgentConversation withRecovery = record;
    withRecovery.segments.last().recoveryTranscriptIDs = {recovery};
    folder.put(withRecovery);
    store = folder.store();
    ASSERT_TRUE(save(state({message("x")}), {"m"}));
    EXPECT_EQ(attachmentFiles(), QStringList{copy});
    EXPECT_TRUE(conversationFiles().contains(UUIDCoding::string(recovery) + ".json"));
    EXPECT_TRUE(store->storageMaintenanceIssues().isEmpty());

    // A dropped copy that is already gone: one issue, and the previous transcript stays.
    ASSERT_TRUE(save(state({message("z", {file("b.txt")})}), {"k"}));
    const QUuid previous = record.segments.last().transcriptID;
    for (const QString &name : attachmentFiles()) {
        if (name != copy)
            QFile::remove(folder.folder(record.id) + "/attachments/" + name);
    }
    ASSERT_TRUE(save(state({message("z")}), {"k"}));
    EXPECT_EQ(store->storageMaintenanceIssues().size(), 1);
    EXPECT_TRUE(conversationFiles().contains(UUIDCoding::string(previous) + ".json"));

    // A hand-made reference that is not an owned copy is never removed.
    AgentSessionState tampered = store->transcript(record.id, record.segments.last().id).value();
    tampered.messages[0].attachments = QList<SavedAttachment>{
        SavedAttachment{"r", "text/plain", "attachments/../record.json", {}, false, false, 1, {}}};
    const QString current = folder.folder(record.id) + "/"
        + UUIDCoding::string(record.segments.last().transcriptID) + ".json";
    test::writeFile(current, QJsonDocument(tampered.toJson()).toJson());
    EXPECT_TRUE(store->transcript(record.id, record.segments.last().id)
                    .error()
                    .storeError<Error::InvalidAsset>());
    // A save over it records the bad reference and keeps the previous transcript.
    ASSERT_TRUE(save(state({message("y")}), {"m"}));
    ASSERT_EQ(store->storageMaintenanceIssues().size(), 2);
    EXPECT_TRUE(store->storageMaintenanceIssues().last().endsWith("attachments/../record.json"));
    EXPECT_TRUE(QFileInfo::exists(current));
    EXPECT_EQ(store->conversation(record.id)->revision, record.revision);
}

TEST_F(StoreTranscripts, BindsTheNativeSessionOnceAndConfirmsHandoffs)
{
    // The conversation made in SetUp claims "s1" as an older session in "/w"; use another.
    AgentSessionState session = state({});
    session.sessionID = "s9";
    const auto make = [&] {
        AgentConversationCreation creation;
        creation.worktreeID = creation.workingDirectory = QStringLiteral("/w");
        creation.providerID = QStringLiteral("claude");
        creation.state = session;
        creation.state.providerSessionIsResumable = false; // no older session to claim
        return store->create(creation).value();
    };
    record = make();
    AgentConversation withHandoff = record;
    withHandoff.segments.last().pendingHandoffContext = "context";
    folder.put(withHandoff);
    store = folder.store();

    const AgentNativeSessionKey key{"claude", "store", "s9"};
    AgentConversationRuntimeMetadata metadata("", std::nullopt, std::nullopt, key, {},
                                              std::nullopt, std::nullopt, std::nullopt);
    const auto bound = store->saveTranscript(session, record.id, record.segments.last().id, 1,
                                             {}, metadata, std::nullopt, true);
    ASSERT_TRUE(bound) << bound.error().description().toStdString();
    EXPECT_EQ(bound->segments.last().nativeKey, key);
    EXPECT_TRUE(bound->segments.last().canContinueNatively);
    EXPECT_FALSE(bound->segments.last().pendingHandoffContext);

    record = make();
    const auto duplicate = save(session, {}, metadata);
    EXPECT_EQ(duplicate.error().storeError<Error::DuplicateNativeSession>()->key, key);
}
