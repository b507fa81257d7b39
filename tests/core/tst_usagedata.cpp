#include "core/analyticsvalueformatting.h"
#include "core/usagedatapreferencestore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kestrune;

static int modeOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

TEST(UsageDataPreference, LoadsTheDefaultUnlessTheFileSaysOtherwise)
{
    QTemporaryDir root;
    const UsageDataPreferenceStore store(root.path());
    EXPECT_EQ(store.filePath(), root.filePath(QStringLiteral("analytics/preferences.json")));
    EXPECT_TRUE(store.load().usageDataEnabled) << "no file";

    struct Case { const char *contents; bool enabled; };
    const Case cases[] = {
        {R"({"usageDataEnabled":false,"other":1})", false},
        {R"({"usageDataEnabled":true})", true},
        {"{}", true},
        {"false", true},
        {"", true},
        {R"({"usageDataEnabled":"false"})", true},
        {R"({"usageDataEnabled":0})", true},
        {R"({"usageDataEnabled":false)", true},
    };
    for (const Case &c : cases) {
        test::writeFile(store.filePath(), c.contents);
        EXPECT_EQ(store.load().usageDataEnabled, c.enabled) << c.contents;
    }

    QFile::remove(store.filePath());
    QDir().mkpath(store.filePath()); // a folder where the file should be
    EXPECT_TRUE(store.load().usageDataEnabled);
}

TEST(UsageDataPreference, SavesPrivatelyAndAtomically)
{
    QTemporaryDir root;
    const QString dataRoot = root.filePath(QStringLiteral("data"));
    const UsageDataPreferenceStore store(dataRoot);
    ASSERT_TRUE(store.save({false}));

    const QString folder = dataRoot + QStringLiteral("/analytics");
    EXPECT_EQ(modeOf(dataRoot), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(store.filePath()), 0600);
    EXPECT_EQ(test::readFile(store.filePath()), R"({"usageDataEnabled":false})");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"preferences.json"});
    EXPECT_FALSE(store.load().usageDataEnabled);

    // An existing, looser folder is tightened; the file is replaced.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(store.save({true}));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(test::readFile(store.filePath()), R"({"usageDataEnabled":true})");
}

TEST(UsageDataPreference, FailsAtTheFolderStepAndCreatesNothing)
{
    QTemporaryDir root;
    // A data root that is a file cannot hold folders, whoever runs the test.
    const QString dataRoot = root.filePath(QStringLiteral("not-a-folder"));
    test::writeFile(dataRoot, "x");
    const auto saved = UsageDataPreferenceStore(dataRoot).save({false});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, ENOTDIR);
    EXPECT_EQ(saved.error().path, dataRoot + QStringLiteral("/analytics"));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"not-a-folder"});

    // A file where the analytics folder should be: rejected, and its mode is left alone.
    QTemporaryDir other;
    const QString blocking = other.filePath(QStringLiteral("analytics"));
    test::writeFile(blocking, "x");
    ::chmod(QFile::encodeName(blocking).constData(), 0644);
    const auto blocked = UsageDataPreferenceStore(other.path()).save({false});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, ENOTDIR);
    EXPECT_EQ(modeOf(blocking), 0644);
}

TEST(UsageDataPreference, FailedRenameLeavesTheOldFileAndNoTemporary)
{
    QTemporaryDir root;
    const UsageDataPreferenceStore store(root.path());
    // A non-empty folder in the file's place makes the rename fail.
    test::writeFile(store.filePath() + QStringLiteral("/keep"), "x");
    const auto saved = store.save({false});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().code, 0);
    EXPECT_EQ(saved.error().path, store.filePath());
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("analytics"))).entryList(QDir::Files | QDir::Hidden),
              QStringList());
}

TEST(AnalyticsValueFormatting, BoundedJoin)
{
    using AnalyticsValueFormatting::boundedJoin;
    struct Case
    {
        QStringList values;
        qsizetype limit;
        std::optional<QString> joined;
    };
    const Case cases[] = {
        {{}, 10, std::nullopt},
        {{"a", "b"}, 3, QStringLiteral("a+b")},
        {{"a", "b"}, 2, QStringLiteral("a")},
        {{"a", "b"}, 0, std::nullopt},
        {{"toolong", "a"}, 3, std::nullopt},
        {{"abc"}, 3, QStringLiteral("abc")},
        {{"ab", "cdef", "g"}, 5, QStringLiteral("ab")},
        {{"", "", "a"}, 5, QStringLiteral("a")},
        {{"a", ""}, 5, QStringLiteral("a+")},
        // User-perceived characters: a flag and an accented letter count one each.
        {{"🇫🇷", "e\u0301"}, 3, QStringLiteral("🇫🇷+e\u0301")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(boundedJoin(c.values, c.limit), c.joined) << c.values.join(u',').toStdString() << ' ' << c.limit;
    EXPECT_EQ(AnalyticsValueFormatting::maximumLength, 96);
}

TEST(AnalyticsValueFormatting, InstallAgeDays)
{
    const QDateTime installed = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    EXPECT_EQ(AnalyticsValueFormatting::installAgeDays(installed, installed.addSecs(qint64(1.9 * 86400))), 1);
    EXPECT_EQ(AnalyticsValueFormatting::installAgeDays(installed, installed.addSecs(23 * 3600)), 0);
    EXPECT_EQ(AnalyticsValueFormatting::installAgeDays(installed, installed.addDays(-3)), 0);
    EXPECT_EQ(AnalyticsValueFormatting::installAgeDays(installed, installed.addDays(400)), 400);
}
