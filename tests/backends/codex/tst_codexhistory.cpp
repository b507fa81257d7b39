#include "codextestsupport.h"

#include "backends/codex/codexappservertransport.h"
#include "backends/codex/codexsessionhistoryprovider.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

using Provider = CodexSessionHistoryProvider;

QJsonObject threadWithItems(const QJsonArray &items)
{
    return {{u"turns"_qs, QJsonArray{QJsonObject{{u"id"_qs, u"t1"_qs}, {u"items"_qs, items}}}}};
}

QJsonObject item(const char *json)
{
    return test::jsonObject(json);
}

// One line per block: "text: ...", "thinking: ...", "tool <name> <status> <output>".
QStringList describe(const AgentMessage &message)
{
    QStringList lines;
    for (const AgentContentBlock &block : message.contentBlocks()) {
        if (const auto *text = std::get_if<AgentContentBlock::Text>(&block.value))
            lines.append(u"text: "_qs + text->text);
        else if (const auto *thinking = std::get_if<AgentContentBlock::Thinking>(&block.value))
            lines.append(u"thinking: "_qs + thinking->text);
        else if (const auto use = block.toolUseContent())
            lines.append(u"tool "_qs + use->toolName + u' '
                         + AgentToolUse::jsonString(use->status) + (use->isError ? u" error"_qs : u""_qs)
                         + u' ' + use->output.value_or(u"-"_qs));
    }
    return lines;
}

CodexHistoryFileScope noFiles()
{
    return {};
}

} // namespace

TEST(CodexThreadHistory, TurnItemsBecomeAUserMessageThenOneAssistantMessageInItemOrder)
{
    const QJsonObject thread = threadWithItems({
        item(R"({"type":"userMessage","content":[{"type":"text","text":" Fix it "}]})"),
        item(R"({"type":"agentMessage","text":"Looking."})"),
        item(R"({"type":"reasoning","summary":[{"text":"first"},{"summary":"second"}],"content":""})"),
        item(R"({"type":"agentMessage","text":"Done."})"),
        item(R"({"type":"commandExecution","id":"c1","command":"ls","status":"declined","aggregatedOutput":"x"})"),
        item(R"({"type":"dynamicToolCall","tool":"kestrune_ask_user"})"),
        item(R"({"type":"dynamicToolCall","tool":"ask_user"})"),
        item(R"({"type":"dynamicToolCall","tool":"lookup","arguments":{"q":1},"success":true})"),
        item(R"({"type":"webSearch","query":"qt","status":"failed"})"),
    });
    const CodexThreadParseResult result = Provider::parseThreadHistory(thread, noFiles());
    ASSERT_EQ(result.messages.size(), 2);
    EXPECT_FALSE(result.containsUnsupportedContent);
    EXPECT_EQ(result.messages[0].role(), AgentMessageRole::user);
    EXPECT_EQ(describe(result.messages[0]), QStringList{u"text: Fix it"_qs});
    EXPECT_EQ(result.messages[1].role(), AgentMessageRole::assistant);
    EXPECT_EQ(describe(result.messages[1]),
              (QStringList{u"text: Looking."_qs, u"thinking: first\nsecond"_qs, u"text: Done."_qs,
                           u"tool Bash failed error x"_qs, u"tool lookup completed true"_qs,
                           u"tool WebSearch completed -"_qs}));
}

TEST(CodexThreadHistory, ToolStatusesAndOutputCap)
{
    const QString exact(2000, u'a');
    const QString longer(2001, u'b');
    const QJsonObject thread = threadWithItems({
        QJsonObject{{u"type"_qs, u"commandExecution"_qs}, {u"aggregatedOutput"_qs, exact}},
        QJsonObject{{u"type"_qs, u"commandExecution"_qs},
                    {u"status"_qs, u"inProgress"_qs},
                    {u"aggregatedOutput"_qs, longer}},
    });
    const auto messages = Provider::parseThreadHistory(thread, noFiles()).messages;
    ASSERT_EQ(messages.size(), 1);
    const auto first = messages[0].contentBlocks()[0].toolUseContent();
    const auto second = messages[0].contentBlocks()[1].toolUseContent();
    EXPECT_EQ(first->status, AgentToolUse::Status::completed);
    EXPECT_EQ(first->output, exact);
    EXPECT_EQ(second->status, AgentToolUse::Status::running);
    EXPECT_EQ(second->output, QString(2000, u'b') + u"\n… (truncated)"_qs);
}

TEST(CodexThreadHistory, FileChangesAreSummarisedByTheirPaths)
{
    const QJsonObject thread = threadWithItems({
        item(R"({"type":"fileChange","changes":[{"path":"/w/src/a.cpp","diff":"+x"}]})"),
        item(R"({"type":"fileChange","changes":[{"path":"/w/a"},{"path":"/w/b"}]})"),
    });
    const auto messages = Provider::parseThreadHistory(thread, noFiles()).messages;
    const auto one = messages[0].contentBlocks()[0].toolUseContent();
    const auto two = messages[0].contentBlocks()[1].toolUseContent();
    EXPECT_EQ(one->restoredSummary, u"FileChange a.cpp"_qs);
    EXPECT_EQ(one->input.value(u"file_path"_qs), AgentJSONValue::string(u"/w/src/a.cpp"_qs));
    EXPECT_EQ(one->output, u"/w/src/a.cpp\n+x"_qs);
    EXPECT_EQ(two->restoredSummary, u"FileChange 2 files"_qs);
    EXPECT_FALSE(two->input.contains(u"file_path"_qs));
    EXPECT_EQ(two->output, u"/w/a\n\n/w/b"_qs);
}

TEST(CodexThreadHistory, UnknownItemsAndPartsAreFlaggedNotShown)
{
    const QJsonObject thread = threadWithItems({
        item(R"({"type":"contextCompaction"})"),
        item(R"({"type":"userMessage","content":[{"type":"audio"}]})"),
        item(R"({"type":"userMessage","content":[{"type":"image","url":"https://x/y.png"}]})"),
    });
    const CodexThreadParseResult result = Provider::parseThreadHistory(thread, noFiles());
    EXPECT_TRUE(result.containsUnsupportedContent);
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(describe(result.messages[0]), QStringList{u"text: [Image: https://x/y.png]"_qs});
}

// History can come from any repository: a local image is attached only when it is a regular
// image or text file inside the working folder or the agent's data folder.
TEST(CodexThreadHistory, LocalImagesAreAttachedOnlyFromAdmittedFiles)
{
    QTemporaryDir work;
    QTemporaryDir outside;
    test::writeFile(work.filePath(u"shot.png"_qs), "png");
    test::writeFile(work.filePath(u"notes.bin"_qs), "bin");
    test::writeFile(outside.filePath(u"secret.png"_qs), "secret");
    test::writeFile(work.filePath(u"big.png"_qs), QByteArray(5 * 1024 * 1024 + 1, 'x'));
    QFile::link(outside.filePath(u"secret.png"_qs), work.filePath(u"link.png"_qs));
    QDir(work.path()).mkdir(u"dir.png"_qs);
    QFile::link(outside.path(), work.filePath(u"linked"_qs));
    const CodexHistoryFileScope scope = CodexHistoryFileScope::forWorkingDirectory(work.path());

    const struct
    {
        QString path;
        bool attached;
    } cases[] = {
        {work.filePath(u"shot.png"_qs), true},
        {work.filePath(u"notes.bin"_qs), false},
        {outside.filePath(u"secret.png"_qs), false},
        {work.filePath(u"link.png"_qs), false},
        {work.filePath(u"linked/secret.png"_qs), false},
        {work.filePath(u"big.png"_qs), false},
        {work.filePath(u"dir.png"_qs), false},
        {work.filePath(u"../"_qs) + QDir(outside.path()).dirName() + u"/secret.png"_qs, false},
        {u"shot.png"_qs, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QJsonObject part{{u"type"_qs, u"localImage"_qs}, {u"path"_qs, c.path}};
        const QJsonObject thread = threadWithItems(
            {QJsonObject{{u"type"_qs, u"userMessage"_qs}, {u"content"_qs, QJsonArray{part}}}});
        const CodexThreadParseResult result = Provider::parseThreadHistory(thread, scope);
        ASSERT_EQ(result.messages.size(), 1);
        EXPECT_EQ(describe(result.messages[0]),
                  QStringList{u"text: [Image: "_qs + QFileInfo(c.path).fileName() + u']'});
        EXPECT_EQ(result.messages[0].attachments().size(), c.attached ? 1 : 0);
        EXPECT_EQ(result.containsUnsupportedContent, !c.attached);
        if (c.attached) {
            const AgentAttachment attachment = result.messages[0].attachments()[0];
            EXPECT_EQ(attachment.originalFilename, u"shot.png"_qs);
            EXPECT_EQ(attachment.mimeType, u"image/png"_qs);
            EXPECT_EQ(attachment.storedURL, c.path);
        }
    }
}

TEST(CodexThreadImport, ItemsGetStableSourceIdentitiesAndFullOutput)
{
    const QString longOutput(3000, u'z');
    QJsonObject thread = threadWithItems({
        item(R"({"type":"userMessage","createdAt":10,"content":[{"type":"text","text":"hi"},
                {"type":"image","url":"https://x/y.png"},
                {"type":"image","imageUrl":"data:image/jpeg;base64,AAEC"}]})"),
        QJsonObject{{u"type"_qs, u"commandExecution"_qs}, {u"aggregatedOutput"_qs, longOutput}},
        item(R"({"type":"unknownThing"})"),
    });
    const AgentNativeSessionKey key{u"codex"_qs, u"store"_qs, u"thread-1"_qs};
    const auto transcript = Provider::importedTranscript(thread, key, noFiles());
    ASSERT_TRUE(transcript.has_value()) << transcript.error().message.toStdString();
    EXPECT_EQ(transcript->key, key);
    ASSERT_EQ(transcript->messages.size(), 2);
    EXPECT_EQ(transcript->messages[0].sourceID, u"t1/item-position-0"_qs);
    EXPECT_EQ(transcript->messages[0].message.timestamp,
              QDateTime::fromSecsSinceEpoch(10, Qt::UTC));
    EXPECT_EQ(transcript->messages[1].sourceID, u"t1/item-position-1"_qs);
    EXPECT_EQ(transcript->messages[1].message.timestamp,
              QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(transcript->messages[1].message.blocks[0].toolOutput, longOutput);
    EXPECT_FALSE(transcript->messages[1].message.blocks[0].id.has_value());

    ASSERT_EQ(transcript->attachments.size(), 1);
    EXPECT_EQ(transcript->attachments[0].filename, u"image-2.jpg"_qs);
    EXPECT_EQ(transcript->attachments[0].mimeType, u"image/jpeg"_qs);
    EXPECT_EQ(transcript->attachments[0].source.data, QByteArray("\x00\x01\x02", 3));

    QStringList reasons;
    for (const AgentImportDiagnostic &diagnostic : transcript->diagnostics)
        reasons.append(diagnostic.reason);
    // The part without "url" is also unsupported content of the live form.
    EXPECT_EQ(reasons, (QStringList{u"Unsupported Codex content in t1/item-position-0: userMessage"_qs,
                                    u"Codex image source is unsupported"_qs,
                                    u"Unsupported Codex content in t1/item-position-2: unknownThing"_qs}));
}

TEST(CodexThreadImport, MalformedThreadsAreRefusedWithTheirReason)
{
    const struct
    {
        const char *thread;
        QString message;
    } cases[] = {
        {R"({})", u"Codex returned no complete turn history."_qs},
        {R"({"turns":[1]})", u"Codex returned no complete turn history."_qs},
        {R"({"turns":[{"id":"a"}]})", u"Codex returned a turn without items."_qs},
        {R"({"turns":[{"items":[{"text":"x"}]}]})", u"Codex returned an invalid history item."_qs},
        {R"({"turns":[{"id":"a","items":[{"id":"i","type":"plan","text":"x"},
                                         {"id":"i","type":"plan","text":"y"}]}]})",
         u"Codex returned duplicate history item identities."_qs},
        {R"({"turns":[{"items":[{"type":"plan","text":""}]}]})",
         u"Codex returned no readable conversation history."_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thread);
        const auto transcript
            = Provider::importedTranscript(test::jsonObject(c.thread), {}, noFiles());
        ASSERT_FALSE(transcript.has_value());
        EXPECT_EQ(transcript.error().kind, AgentConversationImportError::Kind::malformedResponse);
        EXPECT_EQ(transcript.error().message, c.message);
    }
    // The same item id in two turns is two items.
    const auto twoTurns = Provider::importedTranscript(
        test::jsonObject(R"({"turns":[{"id":"a","items":[{"id":"i","type":"plan","text":"x"}]},
                                      {"id":"b","items":[{"id":"i","type":"plan","text":"y"}]}]})"),
        {}, noFiles());
    ASSERT_TRUE(twoTurns.has_value());
    EXPECT_EQ(twoTurns->messages.size(), 2);
}

TEST(CodexHistoryListing, ThreadsAreListedUnderTheirFirstVisibleTitle)
{
    const struct
    {
        const char *thread;
        std::optional<QString> summary;
        int count = 0;
    } cases[] = {
        {R"({"id":"a","name":" Plain ","messageCount":2})", u"Plain"_qs, 2},
        {R"({"id":"a","name":"x\n<!-- kestrune:internal -->","preview":"Shown","messageCount":3})",
         u"Shown"_qs, 3},
        {R"({"id":"a","name":"[KESTRUNE_INTERNAL] x","preview":"  ","messageCount":3})",
         std::nullopt},
        {R"({"id":"a","name":"One","messageCount":1})", std::nullopt},
        {R"({"id":"a","name":"Digits","messageCount":"12"})", u"Digits"_qs, 12},
        {R"({"id":"a","name":"Meta","metadata":{"message_count":4}})", u"Meta"_qs, 4},
        {R"({"id":"a","name":"Est","turns":[{"items":[{"type":"userMessage"},{"type":"agentMessage"},
                                                      {"type":"reasoning"}]}]})",
         u"Est"_qs, 2},
        {R"({"name":"No id","messageCount":5})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thread);
        const auto entry = Provider::parseHistoryEntry(test::jsonObject(c.thread));
        ASSERT_EQ(entry.has_value(), c.summary.has_value());
        if (entry) {
            EXPECT_EQ(entry->summary, *c.summary);
            EXPECT_EQ(entry->messageCount, c.count);
        }
    }
    const auto branch = Provider::parseHistoryEntry(
        test::jsonObject(R"({"id":"b","name":"B","messageCount":2,"gitInfo":{"branch":"main"},
                             "updatedAt":100})"));
    EXPECT_EQ(branch->gitBranch, u"main"_qs);
    EXPECT_EQ(branch->modified, QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
}

TEST(CodexHistoryListing, ModifiedDatesAndThreadReadUsage)
{
    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(Provider::modifiedDate(QJsonValue(1.5)),
              QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    EXPECT_EQ(Provider::modifiedDate(QJsonValue(u"60"_qs)),
              QDateTime::fromSecsSinceEpoch(60, Qt::UTC));
    EXPECT_EQ(Provider::modifiedDate(QJsonValue(u"2026-01-02T03:04:05+01:00"_qs)),
              QDateTime(QDate(2026, 1, 2), QTime(2, 4, 5), Qt::UTC));
    EXPECT_EQ(Provider::modifiedDate(QJsonValue(u"yesterday"_qs)), distantPast);
    EXPECT_EQ(Provider::modifiedDate(QJsonValue()), distantPast);

    using Snapshot = AgentStreamEvent::ContextSnapshot;
    EXPECT_EQ(Provider::parseContextSnapshot(test::jsonObject(
                  R"({"tokenUsage":{"last":{"inputTokens":5},"modelContextWindow":100}})")),
              (Snapshot{5, 100}));
    EXPECT_EQ(Provider::parseContextSnapshot(
                  test::jsonObject(R"({"thread":{"tokenUsage":{"last":{},"modelContextWindow":9}}})")),
              (Snapshot{0, 9}));
    EXPECT_EQ(Provider::parseContextSnapshot(
                  test::jsonObject(R"({"tokenUsage":{"modelContextWindow":100}})")),
              std::nullopt);
}

namespace {

// A provider whose every app-server session is the fake playing `steps` after the handshake.
struct FakeHistory
{
    test::FakeAppServer fake;
    CodexSessionHistoryProvider provider;

    explicit FakeHistory(const QByteArray &steps)
        : fake(QJsonDocument::fromJson(
                   R"([{"read": "initialize"}, {"reply": {}}, {"read": "initialized"}, )" + steps
                   + "]")
                   .array()),
          provider(CodexAppServerClient(
              nullptr,
              [environment = fake.environment()] {
                  return std::shared_ptr<CodexAppServerTransporting>(
                      CodexAppServerTransport::create(environment));
              },
              test::FakeAppServer::path()))
    {}

    QJsonObject lastRequest() const { return fake.readMessages().last(); }
};

} // namespace

TEST(CodexHistoryProvider, RecentSessionsReadTheFirstPageOfThreads)
{
    FakeHistory history(R"({"read": "thread/list"}, {"reply": {"nextCursor": "more", "data": [
        {"id": "a", "name": "First", "messageCount": 4},
        {"id": "b", "name": "Short", "messageCount": 1},
        {"id": "c", "preview": "Third", "messageCount": 2},
        {"id": "d", "name": "Beyond the limit", "messageCount": 9}]}})");
    const QList<AgentHistoryEntry> entries = history.provider.recentSessions(history.fake.folder(), 3);
    QStringList ids;
    for (const AgentHistoryEntry &entry : entries)
        ids.append(entry.id);
    EXPECT_EQ(ids, (QStringList{u"a"_qs, u"c"_qs}));
    const QJsonObject expectedParams{{u"cwd"_qs, history.fake.folder()}, {u"limit"_qs, 3}, {u"archived"_qs, false},
                          {u"sortKey"_qs, u"updated_at"_qs}, {u"sortDirection"_qs, u"desc"_qs}};
    EXPECT_EQ(history.lastRequest().value(u"params"_qs).toObject(), expectedParams);

    FakeHistory failing(R"({"read": "thread/list"}, {"replyError": "nope"})");
    EXPECT_TRUE(failing.provider.recentSessions(failing.fake.folder(), 3).isEmpty());
    FakeHistory malformed(R"({"read": "thread/list"}, {"reply": {"data": [1]}})");
    EXPECT_TRUE(malformed.provider.recentSessions(malformed.fake.folder(), 3).isEmpty());
}

TEST(CodexHistoryProvider, MessagesAndUsageComeFromThreadRead)
{
    FakeHistory history(R"({"read": "thread/read"}, {"reply": {"thread": {"turns": [{"items": [
        {"type": "userMessage", "content": [{"type": "text", "text": "hello"}]},
        {"type": "agentMessage", "text": "hi"}]}]}}})");
    const auto messages = history.provider.loadMessages(u"t1"_qs, history.fake.folder());
    ASSERT_TRUE(messages.has_value());
    EXPECT_EQ(messages->size(), 2);
    EXPECT_EQ(history.lastRequest().value(u"params"_qs).toObject(),
              test::jsonObject(R"({"threadId":"t1","includeTurns":true})"));

    FakeHistory empty(R"({"read": "thread/read"}, {"reply": {"thread": {"turns": []}}})");
    EXPECT_EQ(empty.provider.loadMessages(u"t1"_qs, empty.fake.folder()), std::nullopt);

    FakeHistory usage(R"({"read": "thread/read"},
        {"reply": {"thread": {"tokenUsage": {"last": {"inputTokens": 7}, "modelContextWindow": 70}}}})");
    EXPECT_EQ(usage.provider.contextSnapshot(u"t1"_qs, usage.fake.folder()),
              (AgentStreamEvent::ContextSnapshot{7, 70}));
    EXPECT_EQ(usage.lastRequest().value(u"params"_qs).toObject(),
              test::jsonObject(R"({"threadId":"t1","includeTurns":false})"));

    // Without usage from the app-server the rollout under the home folder answers.
    test::writeFile(QDir::homePath() + u"/.codex/sessions/2026/rollout-x-t2.jsonl"_qs,
                    R"({"payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":3},"model_context_window":30}}})"
                    "\n");
    FakeHistory noUsage(R"({"read": "thread/read"}, {"reply": {"thread": {}}})");
    EXPECT_EQ(noUsage.provider.contextSnapshot(u"t2"_qs, noUsage.fake.folder()),
              (AgentStreamEvent::ContextSnapshot{3, 30}));
}
