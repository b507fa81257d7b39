#include "agent/agentsessionstate.h"
#include "agent/sessionstate/agentsessionhistorycatalog.h"
#include "core/serialqueue.h"
#include "sessionstatetestsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using SavedMessage = AgentSessionState::SavedMessage;
using Role = SavedMessage::Role;
using Record = AgentSessionHistoryRecord;

static QDateTime at(int minutes)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + minutes * 60, Qt::UTC);
}

static SavedMessage message(Role role, QStringList texts)
{
    SavedMessage m;
    m.role = role;
    m.timestamp = at(0);
    for (const QString &text : texts) {
        SavedMessage::SavedBlock block;
        block.text = text;
        m.blocks.append(block);
    }
    return m;
}

static AgentSessionState state(const QString &sessionID, int minutes,
                               const QString &prompt = QStringLiteral("hello"))
{
    AgentSessionState s;
    s.sessionID = sessionID;
    s.lastActivityDate = at(minutes);
    s.messages = {message(Role::user, {prompt})};
    return s;
}

static Record record(const QString &sessionID, int minutes, bool imported = false)
{
    Record r{sessionID, std::nullopt, "summary", 1, at(minutes), std::nullopt, std::nullopt};
    if (imported)
        r.importProvenance = AgentSessionImportProvenance{"codex", "t", "/w", at(0)};
    return r;
}

static QString historyFolder()
{
    return AgentSessionState::storageDirectory() + "/history";
}

static QStringList snapshotFiles(const QString &stem = QStringLiteral("k"))
{
    return QDir(historyFolder() + u'/' + stem + "_history_sessions")
        .entryList(QDir::Files, QDir::Name);
}

TEST(HistoryRecords, JsonForm)
{
    const Record plain = record("s", 0);
    EXPECT_EQ(plain.toJson().keys(),
              QStringList({"lastActivityDate", "messageCount", "sessionID", "summary"}));
    EXPECT_EQ(Record::fromJson(plain.toJson()), plain);
    QJsonObject noSummary = plain.toJson();
    noSummary.remove("summary");
    EXPECT_FALSE(Record::fromJson(noSummary));
    const AgentSessionHistoryCatalog catalog{1, {plain}};
    EXPECT_EQ(AgentSessionHistoryCatalog::fromJson(catalog.toJson()), catalog);
}

TEST(HistoryRecords, SummariesAndPreviews)
{
    SavedMessage attachmentOnly = message(Role::user, {});
    attachmentOnly.attachments = QList<SavedMessage::SavedAttachment>{{}};
    const struct
    {
        QList<SavedMessage> messages;
        QString sessionID;
        QString summary;
    } cases[] = {
        {{message(Role::user, {"[KESTRUNE_INTERNAL] x"}), attachmentOnly,
          message(Role::assistant, {"reply"})},
         "s",
         ""},
        {{message(Role::assistant, {""}), message(Role::assistant, {"first", " reply"}),
          message(Role::user, {"<!-- kestrune:internal -->"})},
         "s",
         "first reply"},
        {{message(Role::system, {"notice"})}, "abcdefghijk", "Session abcdefgh"},
        {{}, "abc", "Session abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Record::summaryText(c.sessionID, c.messages), c.summary);

    const QString first(300, u'a');
    const QString second(400, u'b');
    const SavedMessage long_ = message(Role::user, {first, second});
    EXPECT_EQ(Record::previewText(long_), first + QString(200, u'b'));
    // User-perceived characters: a flag is one character of four UTF-16 units.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    QString flags;
    for (int i = 0; i < 501; ++i)
        flags += flag;
    EXPECT_EQ(Record::previewText(message(Role::user, {flags})).size(), 500 * flag.size());

    AgentSessionState s = state("s", 0);
    s.messages.append(message(Role::user, {"[KESTRUNE_INTERNAL] hidden"}));
    const Record fromState = Record::fromState(s);
    EXPECT_EQ(fromState.messageCount, 2);
    AgentHistoryEntry entry = fromState.toHistoryEntry();
    AgentHistoryEntry stateEntry = s.toHistoryEntry();
    EXPECT_EQ(entry.id, "s");
    EXPECT_FALSE(entry.gitBranch);
    stateEntry.summary = entry.summary;
    EXPECT_EQ(stateEntry, entry);
}

TEST(HistoryRecords, Normalisation)
{
    Record early = record("same", 600);
    early.sourceTitle = "title";
    Record noon = record("same", 720);
    noon.summary = "first noon";
    Record laterNoon = record("same", 720);
    laterNoon.summary = "second noon";
    QList<Record> merged = AgentSessionState::normalizedRecords({early, noon, laterNoon});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].summary, "first noon");
    EXPECT_EQ(merged[0].sourceTitle, "title");

    QList<Record> many;
    for (int i = 0; i < 60; ++i)
        many.append(record(QStringLiteral("native-%1").arg(i, 2, 10, QChar(u'0')), i));
    for (int i = 0; i < 3; ++i)
        many.append(record(QStringLiteral("imported-%1").arg(i), -100 + i, true));
    many.append(record("b-tie", 59));
    const QList<Record> normalised = AgentSessionState::normalizedRecords(many);
    ASSERT_EQ(normalised.size(), 53);
    EXPECT_EQ(normalised[0].sessionID, "imported-2");
    EXPECT_EQ(normalised[3].sessionID, "b-tie"); // equal dates by session id
    EXPECT_EQ(normalised[4].sessionID, "native-59");
    EXPECT_EQ(normalised.last().sessionID, "native-11");
    EXPECT_EQ(AgentSessionState::normalizedRecords(normalised), normalised);
}

TEST(History, SavingBuildsSnapshotsAndCatalog)
{
    test::FreshDataRoot root;
    state("abc", 10, "first").saveToHistory("k");
    EXPECT_EQ(snapshotFiles(), QStringList({"YWJj.json"}));
    EXPECT_EQ(AgentSessionState::loadHistoryCatalog("k").size(), 1);

    // A re-save replaces the record even with an earlier date, but keeps a provenance and title
    // that only the catalog held.
    const QList<Record> withProvenance{[] {
        Record r = record("abc", 10, true);
        r.sourceTitle = "imported title";
        return r;
    }()};
    AgentSessionState::persistenceQueue().run([&] {
        ASSERT_TRUE(AgentSessionState::writeHistoryCatalog(withProvenance, "k", ""));
    });
    state("abc", 5, "second").saveToHistory("k");
    const QList<Record> catalog = AgentSessionState::loadHistoryCatalog("k");
    ASSERT_EQ(catalog.size(), 1);
    EXPECT_EQ(catalog[0].summary, "second");
    EXPECT_EQ(catalog[0].lastActivityDate, at(5));
    EXPECT_EQ(catalog[0].sourceTitle, "imported title");
    EXPECT_TRUE(catalog[0].importProvenance);
    const auto snapshot = AgentSessionState::loadHistorySession("abc", "k");
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->importProvenance);
    EXPECT_EQ(snapshot->detailStorageVersion, 1);

    state("", 1).saveToHistory("k");
    EXPECT_TRUE(snapshotFiles().contains("_.json"));
}

TEST(History, KeepsFiftyNativeSessions)
{
    test::FreshDataRoot root;
    QList<AgentSessionState> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(state(QStringLiteral("n%1").arg(i), 100 + i));
    AgentSessionState imported = state("imported", 0);
    imported.importProvenance = AgentSessionImportProvenance{"codex", "t", "/w", at(0)};
    fifty.append(imported);
    AgentSessionState::persistenceQueue().run(
        [&] { AgentSessionState::writeHistoryArtifacts(fifty, "k", "", QString()); });
    test::writeFile(historyFolder() + "/k_history_sessions/notes.txt", "stray");
    test::writeFile(historyFolder() + "/k_history_sessions/stray.json", "{}");

    state("older", 1).saveToHistory("k");
    QStringList files = snapshotFiles();
    EXPECT_EQ(files.size(), 52); // 50 native, the imported one, the stray text file
    EXPECT_FALSE(files.contains(AgentSessionState::historySessionFileName("older") + ".json"));
    EXPECT_FALSE(files.contains("stray.json"));
    EXPECT_TRUE(files.contains("notes.txt"));

    state("newest", 500).saveToHistory("k");
    const QList<Record> catalog = AgentSessionState::loadHistoryCatalog("k");
    ASSERT_EQ(catalog.size(), 51);
    EXPECT_EQ(catalog[0].sessionID, "imported");
    EXPECT_EQ(catalog[1].sessionID, "newest");
    EXPECT_EQ(catalog.last().sessionID, "n1");
    EXPECT_FALSE(
        snapshotFiles().contains(AgentSessionState::historySessionFileName("n0") + ".json"));

    const QList<AgentSessionState> history = AgentSessionState::loadHistory("k");
    ASSERT_EQ(history.size(), 51);
    EXPECT_EQ(history[1].sessionID, "newest");
}

TEST(History, AMissingOrForeignCatalogIsRebuiltFromSnapshots)
{
    test::FreshDataRoot root;
    state("a", 1).saveToHistory("k", "ns");
    state("b", 2).saveToHistory("k", "ns");
    const QString catalogPath = historyFolder() + "/k__ns_history_index.json";
    const QString folder = historyFolder() + "/k__ns_history_sessions";
    test::writeFile(folder + "/broken.json", "{");

    for (const QByteArray &catalog :
         {QByteArray(), QByteArray(R"({"schemaVersion":2,"sessions":[]})"),
          QByteArray(R"({"sessions":[]})")}) {
        if (catalog.isEmpty())
            QFile::remove(catalogPath);
        else
            test::writeFile(catalogPath, catalog);
        const QList<Record> records = AgentSessionState::loadHistoryCatalog("k", "ns");
        ASSERT_EQ(records.size(), 2) << catalog.toStdString();
        EXPECT_EQ(records[0].sessionID, "b");
        EXPECT_EQ(test::jsonObject(test::readFile(catalogPath).constData())["schemaVersion"], 1);
        EXPECT_FALSE(QFile::exists(folder + "/broken.json"));
    }
    EXPECT_TRUE(AgentSessionState::loadHistoryCatalogAsync("k", "ns").result().size() == 2);
    EXPECT_FALSE(AgentSessionState::loadHistorySession("missing", "k", "ns"));
}

TEST(History, AnOlderSingleFileHistoryIsNeverOverwritten)
{
    test::FreshDataRoot root;
    const QString legacy = historyFolder() + "/k_history.json";
    test::writeFile(legacy, "older history");
    state("a", 1).saveToHistory("k");
    EXPECT_EQ(test::readFile(legacy), "older history");
    EXPECT_TRUE(AgentSessionState::loadHistoryCatalog("k").isEmpty());
    EXPECT_TRUE(snapshotFiles().isEmpty());
}

TEST(History, AFailedSnapshotWriteLeavesTheCatalogAsItWas)
{
    test::FreshDataRoot root;
    state("a", 1).saveToHistory("k");
    const QString catalogPath = historyFolder() + "/k_history_index.json";
    const QByteArray catalog = test::readFile(catalogPath);
    const QString folder = historyFolder() + "/k_history_sessions";
    QDir(folder).removeRecursively();
    test::writeFile(folder, "a file where the snapshot folder belongs");

    state("b", 2).saveToHistory("k");
    EXPECT_EQ(test::readFile(catalogPath), catalog);
    EXPECT_EQ(test::readFile(folder), "a file where the snapshot folder belongs");
}
