#include "agent/agentsessionstate.h"
#include "agent/sessionstate/agentmessagedetailstore.h"
#include "sessionstatetestsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <thread>

using namespace kestrune;
using Error = AgentMessageDetailStoreError;

static QString detailsFolder()
{
    return AgentSessionState::storageDirectory() + "/details";
}

static AgentMessageDetail toolDetail(const QString &output)
{
    return AgentMessageDetail::tool({{"command", AgentJSONValue::string("ls")}}, output, false);
}

TEST(DetailStore, FileNames)
{
    const struct
    {
        QString id;
        QString name;
    } names[] = {{"", "_"}, {"a", "YQ"}, {"abc", "YWJj"}, {"~~~", "fn5-"}, {"???", "Pz8_"}};
    for (const auto &n : names)
        EXPECT_EQ(AgentMessageDetailStore::safeDetailID(n.id), n.name) << n.id.toStdString();

    for (const QString &id : QStringList{"a/b", "a:b", "a_b"})
        EXPECT_EQ(AgentMessageDetailStore::pathComponent(id), "a_b");
    EXPECT_EQ(AgentMessageDetailStore::pathComponent(""), ":");
    EXPECT_EQ(AgentMessageDetailStore::pathComponent("."), ":.");
    EXPECT_EQ(AgentMessageDetailStore::pathComponent(".."), ":..");
    EXPECT_EQ(AgentMessageDetailStore::pathComponent("..."), "...");
    EXPECT_EQ(AgentMessageDetailStore::pathComponent("../.."), ".._..");
}

TEST(DetailStore, SavesAndLoadsDetails)
{
    test::FreshDataRoot root;
    EXPECT_TRUE(AgentMessageDetailStore::save({}, "s", "e", "m"));
    EXPECT_FALSE(QFile::exists(detailsFolder()));

    const AgentMessageDetail reasoning = AgentMessageDetail::reasoningDetail("long thought");
    const AgentMessageDetail emptyInput = AgentMessageDetail::tool({}, "out", true);
    ASSERT_TRUE(AgentMessageDetailStore::save({{"", reasoning}, {"a", emptyInput}}, "k/x:y", "e",
                                              "M"));
    const QString folder = detailsFolder() + "/k_x_y/e/M";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList({"YQ.json", "_.json"}));
    EXPECT_EQ(QDir(detailsFolder() + "/k_x_y/e").entryList(QDir::AllEntries | QDir::Hidden
                                                          | QDir::NoDotAndDotDot),
              QStringList({"M"})); // no staging folder left
    const QJsonObject file = test::jsonObject(test::readFile(folder + "/YQ.json").constData());
    EXPECT_EQ(file["version"], 1);
    EXPECT_FALSE(file["detail"].toObject().contains("toolInput"));

    EXPECT_EQ(AgentMessageDetailStore::load({"k/x:y", "e", "M", ""}), reasoning);
    EXPECT_EQ(AgentMessageDetailStore::load({"k_x:y", "e", "M", "a"}), emptyInput);
}

TEST(DetailStore, LaterSavesAddAndReplaceSingleFiles)
{
    test::FreshDataRoot root;
    ASSERT_TRUE(AgentMessageDetailStore::save({{"z", toolDetail("z")}}, "s", "e", "m"));
    ASSERT_TRUE(AgentMessageDetailStore::save({{"x", toolDetail("x")}, {"y", toolDetail("y")}},
                                              "s", "e", "m"));
    ASSERT_TRUE(AgentMessageDetailStore::save({{"x", toolDetail("x2")}}, "s", "e", "m"));
    EXPECT_EQ(QDir(detailsFolder() + "/s/e/m").entryList(QDir::Files).size(), 3);
    EXPECT_EQ(AgentMessageDetailStore::load({"s", "e", "m", "x"})->toolOutput, "x2");
    EXPECT_EQ(AgentMessageDetailStore::load({"s", "e", "m", "y"})->toolOutput, "y");
    EXPECT_EQ(AgentMessageDetailStore::load({"s", "e", "m", "z"})->toolOutput, "z");
}

TEST(DetailStore, LoadFailuresAndTheOlderLayout)
{
    test::FreshDataRoot root;
    const QString session = detailsFolder() + "/s/e";
    const QString detailPath = session + "/m/YQ.json";

    const auto missing = AgentMessageDetailStore::load({"s", "e", "m", "a"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error::missingFile(detailPath));
    EXPECT_EQ(missing.error().description(),
              "Conversation details are missing at " + detailPath + ".");

    // Only the older message file: the detail is read from it.
    test::writeFile(session + "/m.json",
                    R"({"version":1,"details":{"a":{"kind":"reasoning","reasoning":"r"}}})");
    EXPECT_EQ(AgentMessageDetailStore::load({"s", "e", "m", "a"})->reasoning, "r");
    const auto absent = AgentMessageDetailStore::load({"s", "e", "m", "b"});
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().description(),
              "Conversation detail b is missing from " + session + "/m.json.");

    // A bad detail file never falls back to the older file.
    for (const char *bad : {R"({"version":2,"detail":{"kind":"reasoning"}})",
                            R"({"version":1,"detail":{"kind":"image"}})", "not json"}) {
        test::writeFile(detailPath, bad);
        const auto malformed = AgentMessageDetailStore::load({"s", "e", "m", "a"});
        ASSERT_FALSE(malformed) << bad;
        EXPECT_EQ(malformed.error(), Error::malformedFile(detailPath)) << bad;
    }
    test::writeFile(session + "/n.json", R"({"version":2,"details":{}})");
    EXPECT_EQ(AgentMessageDetailStore::load({"s", "e", "n", "a"}).error(),
              Error::malformedFile(session + "/n.json"));
}

TEST(DetailStore, ContainsDetailsAnswersFromBothLayouts)
{
    test::FreshDataRoot root;
    EXPECT_TRUE(AgentMessageDetailStore::containsDetails({}, "s", "e", "m"));
    ASSERT_TRUE(AgentMessageDetailStore::save({{"x", toolDetail("x")}}, "s", "e", "m"));
    EXPECT_TRUE(AgentMessageDetailStore::containsDetails({"x"}, "s", "e", "m"));
    EXPECT_FALSE(AgentMessageDetailStore::containsDetails({"x", "y"}, "s", "e", "m"));

    const QString legacy = detailsFolder() + "/s/e/m.json";
    test::writeFile(legacy, R"({"version":1,"details":{"y":{"kind":"tool"}}})");
    EXPECT_TRUE(AgentMessageDetailStore::containsDetails({"x", "y"}, "s", "e", "m"));
    EXPECT_FALSE(AgentMessageDetailStore::containsDetails({"x", "z"}, "s", "e", "m"));
    test::writeFile(legacy, "{broken");
    EXPECT_FALSE(AgentMessageDetailStore::containsDetails({"x", "y"}, "s", "e", "m"));
}

TEST(DetailStore, WriteFailuresLeaveNothingBehind)
{
    test::FreshDataRoot root;
    // A regular file where the storage id's folder belongs.
    test::writeFile(detailsFolder() + "/s", "not a folder");
    const auto blocked = AgentMessageDetailStore::save({{"x", toolDetail("x")}}, "s", "e", "m");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, Error::Kind::writeFailed);
    EXPECT_EQ(blocked.error().path, detailsFolder() + "/s/e/m");
    EXPECT_TRUE(blocked.error().description().startsWith(
        "Unable to save conversation details at " + detailsFolder() + "/s/e/m: "));

    // Numbers JSON cannot hold fail the save instead of turning into null.
    for (const double number : {std::nan(""), HUGE_VAL}) {
        const auto detail = AgentMessageDetail::tool(
            {{"n", AgentJSONValue::array({AgentJSONValue::number(number)})}}, std::nullopt,
            false);
        const auto refused = AgentMessageDetailStore::save({{"x", detail}}, "t", "e", "m");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Error::Kind::writeFailed);
        EXPECT_FALSE(QFile::exists(detailsFolder() + "/t/e/m"));
        EXPECT_EQ(QDir(detailsFolder() + "/t/e").entryList(QDir::AllEntries | QDir::Hidden
                                                            | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

TEST(DetailStore, RacingCreatorsOfOneMessageFolder)
{
    test::FreshDataRoot root;
    AgentSessionState::storageDirectory();
    constexpr int writers = 8;
    std::expected<void, Error> results[writers];
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&results, i] {
                results[i] = AgentMessageDetailStore::save(
                    {{QString::number(i), toolDetail(QString::number(i))}}, "s", "e", "m");
            });
        }
    }
    const QString folder = detailsFolder() + "/s/e/m";
    int saved = 0;
    for (int i = 0; i < writers; ++i) {
        if (results[i]) {
            ++saved;
            EXPECT_EQ(AgentMessageDetailStore::load({"s", "e", "m", QString::number(i)})
                          ->toolOutput,
                      QString::number(i));
        } else {
            EXPECT_EQ(results[i].error().kind, Error::Kind::writeFailed);
            EXPECT_EQ(results[i].error().path, folder);
        }
    }
    EXPECT_GE(saved, 1);
    EXPECT_EQ(QDir(detailsFolder() + "/s/e").entryList(QDir::AllEntries | QDir::Hidden
                                                        | QDir::NoDotAndDotDot),
              QStringList({"m"}));
}

TEST(DetailStore, RemovalStaysInsideItsStorageId)
{
    test::FreshDataRoot root;
    for (const QString &storageID : QStringList{"k", "k__plan", "kx", "k_plan", "other"})
        ASSERT_TRUE(AgentMessageDetailStore::save({{"x", toolDetail("x")}}, storageID, "..", "m"));
    // ".." names a folder of its own, never the parent.
    EXPECT_TRUE(QFile::exists(detailsFolder() + "/k/:../m/eA.json"));

    AgentMessageDetailStore::removeAll("..");
    AgentMessageDetailStore::removeAll("other", "");
    AgentMessageDetailStore::removeAll("missing", "ns");
    EXPECT_EQ(QDir(detailsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"k", "k__plan", "k_plan", "kx"}));

    AgentMessageDetailStore::removeAllNamespaces("k");
    EXPECT_EQ(QDir(detailsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"k_plan", "kx"}));

    QDir(detailsFolder()).removeRecursively();
    AgentMessageDetailStore::removeAllNamespaces("k");
    EXPECT_TRUE(QFile::exists(AgentSessionState::storageDirectory()));
}
