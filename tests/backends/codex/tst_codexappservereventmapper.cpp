#include "codexeventdescription.h"

#include "backends/codex/codexappservereventmapper.h"
#include "backends/codex/codexterminalinputapproval.h"
#include "support/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;

// Plays a mapper fixture of tests/fixtures/codex: each step is a notification or a server
// request with the event lines it must give.
static void playFixture(const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    const QJsonObject fixture =
        QJsonDocument::fromJson(
            test::readFile(QStringLiteral(KESTRUNE_TEST_FIXTURES_DIR "/codex/") + name))
            .object();
    ASSERT_FALSE(fixture.isEmpty());
    CodexAppServerEventMapper mapper;
    QSet<QString> hidden;
    for (const QJsonValue &tool : fixture.value(u"hiddenDynamicTools"_qs).toArray())
        hidden.insert(tool.toString());
    mapper.setHiddenDynamicToolNames(hidden);

    const QJsonArray steps = fixture.value(u"steps"_qs).toArray();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject step = steps.at(i).toObject();
        const QJsonObject params = step.value(u"params"_qs).toObject();
        QStringList expected;
        for (const QJsonValue &line : step.value(u"expect"_qs).toArray())
            expected << line.toString();
        QStringList actual;
        if (step.contains(u"notification"_qs)) {
            actual = test::describe(
                mapper.mapNotification(step.value(u"notification"_qs).toString(), params));
        } else {
            const std::optional<AgentStreamEvent> request = mapper.mapRequest(
                step.value(u"id"_qs).toString(), step.value(u"request"_qs).toString(), params);
            if (request)
                actual << test::describe(*request);
        }
        EXPECT_EQ(actual, expected) << "step " << i;
    }
}

TEST(CodexAppServerEventMapper, MapsTheRecordedNotificationsAndRequests)
{
    for (const char *name : {"mapper-messages.json", "mapper-tools.json",
                             "mapper-usage-and-errors.json", "mapper-requests.json"})
        playFixture(QString::fromUtf8(name));
}

TEST(CodexAppServerEventMapper, RemembersTheLast256CompletedTurns)
{
    CodexAppServerEventMapper mapper;
    const auto complete = [&](int turn) {
        return mapper.mapNotification(
            u"turn/completed"_qs,
            QJsonObject{{u"threadId"_qs, u"th"_qs},
                        {u"turn"_qs, QJsonObject{{u"id"_qs, u"t%1"_qs.arg(turn)}}}});
    };
    const QJsonObject lateForFirst{{u"turnId"_qs, u"t0"_qs},
                                   {u"item"_qs, QJsonObject{{u"id"_qs, u"m"_qs},
                                                            {u"type"_qs, u"agentMessage"_qs}}}};
    for (int turn = 0; turn < 256; ++turn)
        ASSERT_EQ(complete(turn).size(), 1);
    EXPECT_TRUE(mapper.shouldIgnoreEventAfterCompletedTurn(lateForFirst));
    EXPECT_TRUE(mapper.mapNotification(u"item/started"_qs, lateForFirst).isEmpty());

    ASSERT_EQ(complete(256).size(), 1); // the 257th forgets the oldest
    EXPECT_FALSE(mapper.shouldIgnoreEventAfterCompletedTurn(lateForFirst));
    EXPECT_EQ(test::describe(mapper.mapNotification(u"item/started"_qs, lateForFirst)),
              QStringList{u"start 0 text \"\""_qs});
    EXPECT_TRUE(mapper.shouldIgnoreEventAfterCompletedTurn(QJsonObject{{u"turnId"_qs, u"t1"_qs}}));
    EXPECT_EQ(CodexAppServerEventMapper::turnActivityNotificationMethods().size(), 11);
}

TEST(CodexTerminalInputApproval, SplitsShellWords)
{
    struct Case
    {
        QString text;
        QStringList words;
    };
    const QList<Case> cases{
        {u"write_stdin --session-id 7 \"two words\""_qs,
         {u"write_stdin"_qs, u"--session-id"_qs, u"7"_qs, u"two words"_qs}},
        {u"  a\t\tb\n c  "_qs, {u"a"_qs, u"b"_qs, u"c"_qs}},
        {u"a '' b"_qs, {u"a"_qs, QString(), u"b"_qs}},
        {u"ab'c d'e"_qs, {u"abc de"_qs}},
        {u"a\\ b"_qs, {u"a b"_qs}},
        {u"\"\\n \\$ \\` \\\" \\\\ \\\n\""_qs, {u"\\n $ ` \" \\ \n"_qs}},
        {u"'it\\s'"_qs, {u"it\\s"_qs}},
        {u"a\r\nb"_qs, {u"a\r\nb"_qs}},
        {u"'open"_qs, {}},
        {u"\"open"_qs, {}},
        {u"trailing\\"_qs, {}},
        {u"\""_qs, {}},
        {QString(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexTerminalInputApproval::shellWords(c.text), c.words) << c.text.toStdString();

    const CodexTerminalInputApproval approval(u"write_stdin --session-id s1 \"ls -la\""_qs);
    EXPECT_EQ(approval.input, u"ls -la"_qs);
    EXPECT_EQ(approval.sessionID, u"s1"_qs);
    for (const QString &command : {u"WRITE_STDIN --session-id s1 x"_qs,
                                   u"write_stdin --session-id s1 x y"_qs, u"'open"_qs, QString()}) {
        const CodexTerminalInputApproval whole(command);
        EXPECT_EQ(whole.input, command);
        EXPECT_EQ(whole.sessionID, std::nullopt);
    }
}
