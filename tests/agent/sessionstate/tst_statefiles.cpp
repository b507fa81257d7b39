#include "agent/agentcostinfo.h"
#include "agent/agentmessage.h"
#include "agent/agentsessionstate.h"
#include "agent/sessionstate/agentmessagedetailredaction.h"
#include "core/serialqueue.h"
#include "sessionstatetestsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cmath>

using namespace kestrune;
using SavedMessage = AgentSessionState::SavedMessage;

static const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

static AgentMessage assistant(QList<AgentContentBlock> blocks)
{
    return AgentMessage(QUuid::createUuid(), AgentMessageRole::assistant, when,
                        std::move(blocks));
}

static AgentContentBlock thinking(const QString &text)
{
    return {AgentContentBlock::Thinking{QUuid::createUuid(), text}};
}

static AgentContentBlock text(const QString &text)
{
    return {AgentContentBlock::Text{QUuid::createUuid(), text}};
}

static QString stateFile(const QString &stem)
{
    return AgentSessionState::storageDirectory() + u'/' + stem + ".json";
}

// Runs a background save and returns what its completion received.
static QList<AgentMessageDetailRedaction> saveInBackground(QList<AgentMessage> messages,
                                                           QSet<QUuid> nonAuthoritative = {})
{
    QList<AgentMessageDetailRedaction> received;
    bool called = false;
    AgentSessionState::saveInBackground(
        "s", "model", std::nullopt, std::move(messages), AgentCostInfo{4, 5}, 1, 9, "a/b", "ns",
        nonAuthoritative, [&](QList<AgentMessageDetailRedaction> redactions) {
            received = std::move(redactions);
            called = true;
        });
    AgentSessionState::persistenceQueue().run([] {});
    EXPECT_TRUE(called);
    return received;
}

TEST(StateFiles, SaveAndLoad)
{
    test::FreshDataRoot root;
    AgentSessionState state = AgentSessionState::from(
        "s", "m", "plan", {assistant({thinking("why")})}, AgentCostInfo{4, 5}, 1, 9);
    state.save("a/b:c", "ns");
    EXPECT_TRUE(QFile::exists(stateFile("a_b_c__ns")));

    const auto loaded = AgentSessionState::load("a/b:c", "ns");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->detailStorageVersion, 1);
    EXPECT_EQ(loaded->initialPromptInputTokens, 9);
    EXPECT_TRUE(loaded->messages[0].blocks[0].detailReference);
    EXPECT_EQ(AgentSessionState::loadForWorktreeRestore("a/b:c", "ns"), loaded);
    EXPECT_EQ(AgentSessionState::loadAsync("a/b:c", "ns").result(), loaded);
    EXPECT_FALSE(AgentSessionState::load("a/b:c"));

    // A file of the layout without side files reads as it is.
    state.lastActivityDate = when;
    test::writeFile(stateFile("older"), QJsonDocument(state.toJson()).toJson());
    EXPECT_EQ(AgentSessionState::load("older"), state);
}

TEST(StateFiles, FailuresKeepWhatIsOnDisk)
{
    test::FreshDataRoot root;
    test::writeFile(stateFile("corrupt"), "{\"sessionID\":");
    EXPECT_FALSE(AgentSessionState::load("corrupt"));
    EXPECT_EQ(test::readFile(stateFile("corrupt")), "{\"sessionID\":");

    AgentSessionState::from("s", {}, {}, {assistant({text("kept")})}, {}, {}, {}).save("k");
    const QByteArray before = test::readFile(stateFile("k"));
    // A number JSON cannot hold, in a tool input that stays inline: the save fails whole.
    AgentToolUse todo{"t", "TodoWrite", {{"n", AgentJSONValue::number(std::nan(""))}}};
    const AgentSessionState unwritable = AgentSessionState::from(
        "s", {}, {}, {assistant({{AgentContentBlock::ToolUse{QUuid::createUuid(), todo}}})}, {},
        {}, {});
    unwritable.save("k");
    EXPECT_EQ(test::readFile(stateFile("k")), before);
    EXPECT_FALSE(unwritable.write("k"));
}

TEST(StateFiles, BackgroundSaves)
{
    test::FreshDataRoot root;
    EXPECT_TRUE(saveInBackground({}).isEmpty());
    const AgentMessage pending = assistant({thinking("not yet")});
    EXPECT_TRUE(saveInBackground({pending}, {pending.id()}).isEmpty());
    EXPECT_FALSE(QFile::exists(stateFile("a_b__ns")));

    const AgentMessage vouched = assistant({text("shown"), thinking("why")});
    const auto redactions = saveInBackground({pending, vouched}, {pending.id(), vouched.id()});
    const auto saved = AgentSessionState::load("a/b", "ns");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 1);
    EXPECT_EQ(saved->messages[0].id, vouched.id());
    EXPECT_EQ(saved->totalOutputTokens, 5);
    EXPECT_EQ(saved->completedTokenUsageTurnCount, 1);
    ASSERT_EQ(redactions.size(), 1);
    EXPECT_EQ(redactions[0].messageID, vouched.id());
    EXPECT_EQ(redactions[0].blocks.size(), 1);
}

TEST(StateFiles, Deleting)
{
    test::FreshDataRoot root;
    const QString directory = AgentSessionState::storageDirectory();
    AgentSessionState::deleteState("never-saved");
    AgentSessionState::from("s", {}, {}, {assistant({thinking("why")})}, {}, {}, {}).save("k");
    AgentSessionState::deleteState("k");
    EXPECT_FALSE(QFile::exists(stateFile("k")));
    EXPECT_TRUE(QDir(directory + "/details/k").exists()); // side files stay

    const QStringList files{"k.json",
                            "k__plan.json",
                            "kx.json",
                            "k_attachments/a.png",
                            "history/k_history.json",
                            "history/k_history_index.json",
                            "history/k_history_sessions/YQ.json",
                            "history/k__plan_history_index.json",
                            "history/kx_history_index.json",
                            "details/k__plan/s/m/YQ.json",
                            "details/kx/s/m/YQ.json"};
    for (const QString &file : files)
        test::writeFile(directory + u'/' + file, "x");
    AgentSessionState::deleteAll("k", "plan");
    EXPECT_FALSE(QFile::exists(directory + "/k__plan.json"));
    EXPECT_FALSE(QFile::exists(directory + "/history/k__plan_history_index.json"));
    EXPECT_FALSE(QFile::exists(directory + "/details/k__plan"));
    EXPECT_TRUE(QFile::exists(directory + "/k.json"));

    AgentSessionState::deleteAllNamespaces("k");
    for (const QString &file : files) {
        const bool kept = file.startsWith("kx") || file.startsWith("history/kx")
            || file.startsWith("details/kx") || file.startsWith("k_attachments");
        EXPECT_EQ(QFile::exists(directory + u'/' + file), kept) << file.toStdString();
    }
}
