#include "agent/agentsessionstate.h"
#include "sessionstatetestsupport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>

using namespace kestrune;

TEST(SessionStorage, StorageIdsAndFileStems)
{
    const struct
    {
        QString key;
        QString storageNamespace;
        QString storageID;
        QString stem;
    } cases[] = {
        {"a/b:c", "x", "a/b:c__x", "a_b_c__x"},
        {"w", "", "w", "w"},
        {"w", "a:b", "w__a:b", "w__a_b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AgentSessionState::storageID(c.key, c.storageNamespace), c.storageID);
        EXPECT_EQ(AgentSessionState::fileStem(c.storageID), c.stem);
    }
}

TEST(SessionStorage, CopiesTheOlderRootLayoutOnceWithoutOverwriting)
{
    test::FreshDataRoot root;
    const QString sessions = root.sessionsRoot();
    test::writeFile(sessions + "/k.json", "old state");
    test::writeFile(sessions + "/kept.json", "root copy");
    test::writeFile(sessions + "/k_attachments/a.png", "png");
    test::writeFile(sessions + "/k_history_sessions/YWJj.json", "snapshot");
    test::writeFile(sessions + "/history/k_history_index.json", "catalog");
    test::writeFile(sessions + "/.hidden.json", "hidden");
    test::writeFile(sessions + "/notes.txt", "other");
    test::writeFile(sessions + "/plain_folder/x.json", "folder");
    const QString bundle = sessions + u'/' + AgentSessionState::storageBundleIdentifier();
    test::writeFile(bundle + "/kept.json", "bundle copy");

    EXPECT_EQ(AgentSessionState::storageDirectory(), bundle);
    EXPECT_EQ(test::readFile(bundle + "/k.json"), "old state");
    EXPECT_EQ(test::readFile(bundle + "/kept.json"), "bundle copy");
    EXPECT_EQ(test::readFile(bundle + "/k_attachments/a.png"), "png");
    EXPECT_EQ(test::readFile(bundle + "/k_history_sessions/YWJj.json"), "snapshot");
    EXPECT_EQ(test::readFile(bundle + "/history/k_history_index.json"), "catalog");
    EXPECT_TRUE(QFile::exists(sessions + "/k.json")); // copied, not moved
    for (const char *absent : {"/.hidden.json", "/notes.txt", "/plain_folder"})
        EXPECT_FALSE(QFile::exists(bundle + absent)) << absent;

    test::writeFile(sessions + "/late.json", "late");
    AgentSessionState::storageDirectory();
    EXPECT_FALSE(QFile::exists(bundle + "/late.json"));
}

TEST(SessionStorage, MovesUnnamespacedFilesIntoANamespace)
{
    test::FreshDataRoot root;
    const QString directory = AgentSessionState::storageDirectory();
    test::writeFile(directory + "/w.json", "state");
    test::writeFile(directory + "/history/w_history_index.json", "catalog");
    test::writeFile(directory + "/history/w_history_sessions/x.json", "snapshot");
    test::writeFile(directory + "/history/w__plan_history.json", "newer");
    test::writeFile(directory + "/history/w_history.json", "older");

    AgentSessionState::migrateLegacyFiles("w", "");
    EXPECT_TRUE(QFile::exists(directory + "/w.json"));

    AgentSessionState::migrateLegacyFiles("w", "plan");
    EXPECT_EQ(test::readFile(directory + "/w__plan.json"), "state");
    EXPECT_FALSE(QFile::exists(directory + "/w.json"));
    EXPECT_EQ(test::readFile(directory + "/history/w__plan_history_index.json"), "catalog");
    EXPECT_EQ(test::readFile(directory + "/history/w__plan_history_sessions/x.json"),
              "snapshot");
    // A destination that exists already wins; the older file stays where it was.
    EXPECT_EQ(test::readFile(directory + "/history/w__plan_history.json"), "newer");
    EXPECT_EQ(test::readFile(directory + "/history/w_history.json"), "older");
}
