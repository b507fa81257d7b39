#include "agent/agentinterruptedturnstate.h"
#include "agent/agentmessage.h"
#include "core/serialqueue.h"
#include "sessionstatetestsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using SavedMessage = AgentSessionState::SavedMessage;
using Role = SavedMessage::Role;

static const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

static QString checkpoint(const QString &stem)
{
    return AgentSessionState::storageDirectory() + u'/' + stem + "_interrupted.json";
}

static SavedMessage message(Role role, QList<std::optional<QString>> texts)
{
    SavedMessage m;
    m.role = role;
    m.timestamp = when;
    for (const auto &text : texts) {
        SavedMessage::SavedBlock block;
        block.text = text;
        m.blocks.append(block);
    }
    return m;
}

TEST(Checkpoints, FileFormAndNames)
{
    test::FreshDataRoot root;
    const AgentInterruptedTurnState turn{"s", std::nullopt, {message(Role::user, {"go"})}, when};
    turn.save("a/b:c", "x:y");
    const QString path = checkpoint("a_b_c__x_y");
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(test::jsonObject(test::readFile(path).constData()).contains("model"));
    EXPECT_EQ(AgentInterruptedTurnState::load("a/b:c", "x:y"), turn);
    EXPECT_EQ(AgentInterruptedTurnState::loadAsync("a/b:c", "x:y").result(), turn);
    turn.save("w", "");
    EXPECT_TRUE(QFile::exists(checkpoint("w")));

    for (const char *savedAt :
         {R"(,"savedAt":1700000000)", R"(,"savedAt":"2026-01-02T03:04:05.250Z")", ""}) {
        const QByteArray bytes
            = QByteArray(R"({"sessionID":"s","messages":[])") + savedAt + "}";
        test::writeFile(checkpoint("bad"), bytes);
        EXPECT_FALSE(AgentInterruptedTurnState::load("bad")) << savedAt;
        EXPECT_EQ(test::readFile(checkpoint("bad")), bytes);
    }
}

TEST(Checkpoints, QueuedWritesAndDeletesKeepTheirOrder)
{
    test::FreshDataRoot root;
    const QList<AgentMessage> messages{
        AgentMessage(QUuid::createUuid(), AgentMessageRole::assistant, when,
                     {{AgentContentBlock::Text{QUuid::createUuid(), "partial"}}})};
    AgentInterruptedTurnState::saveInBackground("s", "m", messages, "k", "");
    AgentInterruptedTurnState::deleteInBackground("k");
    AgentInterruptedTurnState::persistenceQueue().run([] {});
    EXPECT_FALSE(QFile::exists(checkpoint("k")));

    AgentInterruptedTurnState::deleteInBackground("k");
    AgentInterruptedTurnState::saveInBackground("s", "m", messages, "k", "");
    AgentInterruptedTurnState::persistenceQueue().run([] {});
    const auto loaded = AgentInterruptedTurnState::load("k");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->model, "m");
    EXPECT_EQ(loaded->toMessages().first().plainText(), "partial");
    EXPECT_LE(qAbs(loaded->savedAt.secsTo(QDateTime::currentDateTimeUtc())), 60);

    AgentInterruptedTurnState::deleteState("k");
    AgentInterruptedTurnState::deleteState("k"); // nothing left: no effect
    EXPECT_FALSE(QFile::exists(checkpoint("k")));
}

TEST(Checkpoints, MigrationAndDeletingEveryNamespace)
{
    test::FreshDataRoot root;
    test::writeFile(checkpoint("k"), "legacy");
    AgentInterruptedTurnState::migrateLegacyFiles("k", "");
    EXPECT_TRUE(QFile::exists(checkpoint("k")));
    test::writeFile(checkpoint("k__a"), "current");
    AgentInterruptedTurnState::migrateLegacyFiles("k", "a");
    EXPECT_EQ(test::readFile(checkpoint("k")), "legacy");
    EXPECT_EQ(test::readFile(checkpoint("k__a")), "current");
    AgentInterruptedTurnState::migrateLegacyFiles("k", "b");
    EXPECT_FALSE(QFile::exists(checkpoint("k")));
    EXPECT_EQ(test::readFile(checkpoint("k__b")), "legacy");

    const QString directory = AgentSessionState::storageDirectory();
    test::writeFile(checkpoint("k"), "x");
    test::writeFile(checkpoint("kx"), "x");
    test::writeFile(directory + "/k__a.json", "state");
    AgentInterruptedTurnState::deleteAllNamespaces("k");
    for (const QString &gone : QStringList{"k", "k__a", "k__b"})
        EXPECT_FALSE(QFile::exists(checkpoint(gone))) << gone.toStdString();
    EXPECT_TRUE(QFile::exists(checkpoint("kx")));
    EXPECT_TRUE(QFile::exists(directory + "/k__a.json"));
}

TEST(Checkpoints, PreviewTexts)
{
    AgentInterruptedTurnState turn{"s", std::nullopt, {}, when};
    EXPECT_FALSE(turn.latestUserText());
    EXPECT_FALSE(turn.assistantPreviewText());

    turn.messages = {message(Role::user, {"first"}), message(Role::assistant, {"a", ""}),
                     message(Role::system, {"notice"}),
                     message(Role::assistant, {std::nullopt, "b"}),
                     message(Role::user, {std::nullopt})};
    EXPECT_FALSE(turn.latestUserText()); // the last user message has no text
    EXPECT_EQ(turn.assistantPreviewText(), "a\n\nb");
    turn.messages.append(message(Role::user, {"x", "y"}));
    EXPECT_EQ(turn.latestUserText(), "xy");
}
