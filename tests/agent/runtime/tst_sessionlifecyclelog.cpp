#include "agent/runtime/sessionlifecyclelog.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

using namespace kestrune;

static int modeOf(const QString &path)
{
    struct stat info
    {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return int(info.st_mode & 0777);
}

static void age(const QString &path, int days)
{
    const time_t when = time(nullptr) - time_t(days) * 86'400;
    const utimbuf times{when, when};
    ::utime(QFile::encodeName(path).constData(), &times);
}

class LifecycleLog : public ::testing::Test
{
protected:
    std::unique_ptr<SessionLifecycleLog>
    makeLog(const QString &worktree, std::optional<QString> storageNamespace = std::nullopt)
    {
        return std::make_unique<SessionLifecycleLog>(
            worktree, storageNamespace, QStringLiteral("code"), logID, root.path(),
            SessionTranscriptWriter::RetentionPolicy::defaultPolicy());
    }
    QStringList linesOf(const QString &path, int count)
    {
        QStringList lines;
        test::eventually([&] {
            lines = QString::fromUtf8(test::readFile(path)).split(u'\n', Qt::SkipEmptyParts);
            return lines.size() >= count;
        });
        return lines;
    }

    QTemporaryDir root;
    const QUuid logID = QUuid::fromString(QStringLiteral("12345678-9abc-def0-1234-56789abcdef0"));
};

TEST_F(LifecycleLog, WritesSortedRedactedLinesInCallOrder)
{
    auto log = makeLog(QStringLiteral("/work/repo:wt"));
    EXPECT_EQ(log->folderURL(), root.filePath(QStringLiteral("_work_repo_wt")));
    EXPECT_FALSE(QFileInfo::exists(log->folderURL())); // nothing before the first event

    const QString home = QDir::homePath();
    log->event(
        QStringLiteral("process-started"),
        {{QStringLiteral("logID"), QStringLiteral("caller")},
         {QStringLiteral("kind"), QStringLiteral("caller")},
         {QStringLiteral("backend"), home + QStringLiteral("/a ") + home + QStringLiteral("/b")},
         {home, QStringLiteral("key stays")}});
    for (int i = 0; i < 20; ++i)
        log->event(QStringLiteral("tick"), {{QStringLiteral("n"), QString::number(i)}});

    const QString file = log->folderURL() + QStringLiteral("/lifecycle.log");
    const QStringList lines = linesOf(file, 21);
    ASSERT_EQ(lines.size(), 21);
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z process-started "));
    EXPECT_TRUE(stamp.match(lines.first()).hasMatch()) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().endsWith(
        home
        + QStringLiteral(
            "=key stays backend=~/a ~/b kind=code logID=12345678-9ABC-DEF0-1234-56789ABCDEF0")))
        << lines.first().toStdString();
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(lines.at(i + 1).contains(QStringLiteral(" tick kind=code logID="))
                    && lines.at(i + 1).endsWith(QStringLiteral(" n=") + QString::number(i)));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(log->folderURL()), 0700);
}

TEST_F(LifecycleLog, NamesTheDetailsLogByNamespaceAndKind)
{
    auto log = makeLog(QStringLiteral("wt"), QString());
    EXPECT_EQ(QFileInfo(log->detailsLogURL()).fileName(),
              QStringLiteral("details-default-code.log"));
    log->updateNamespace(QStringLiteral("codex"));
    EXPECT_EQ(QFileInfo(log->detailsLogURL()).fileName(),
              QStringLiteral("details-codex-code.log"));
    auto writer = log->openTranscriptWriter();
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->writeSafely("raw\n"));
    EXPECT_EQ(test::readFile(log->detailsLogURL()), "raw\n");
}

TEST_F(LifecycleLog, AFailedOpenSilencesTheLogForGood)
{
    auto log = makeLog(QStringLiteral("blocked"));
    const QString file = log->folderURL() + QStringLiteral("/lifecycle.log");
    QDir().mkpath(file); // a folder in the file's place cannot be opened for writing
    log->event(QStringLiteral("first"), {});
    // Lines of all logs are written in call order: once this one is there, "first" was tried.
    auto marker = makeLog(QStringLiteral("marker"));
    marker->event(QStringLiteral("done"), {});
    ASSERT_EQ(linesOf(marker->folderURL() + QStringLiteral("/lifecycle.log"), 1).size(), 1);

    QDir(file).removeRecursively();
    log->event(QStringLiteral("second"), {});
    auto other = makeLog(QStringLiteral("blocked")); // another log of the worktree still writes
    other->event(QStringLiteral("third"), {});
    const QStringList lines = linesOf(file, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral(" third ")));
}

TEST_F(LifecycleLog, CleanupRemovesOnlyARealWorktreeFolder)
{
    auto log = makeLog(QStringLiteral("/repo/wt"));
    log->event(QStringLiteral("x"), {});
    const QString file = log->folderURL() + QStringLiteral("/lifecycle.log");
    ASSERT_EQ(linesOf(file, 1).size(), 1);
    for (const char *unsafe : {"", ".", ".."})
        SessionLifecycleLog::cleanup(QString::fromUtf8(unsafe), root.path());
    EXPECT_TRUE(QFileInfo::exists(file));
    SessionLifecycleLog::cleanup(QStringLiteral("/repo/wt"), root.path());
    EXPECT_FALSE(QFileInfo::exists(log->folderURL()));
    EXPECT_TRUE(QFileInfo::exists(root.path()));
}

TEST_F(LifecycleLog, StandaloneTranscriptsAndSweeps)
{
    const QString flat = SessionLifecycleLog::logRootDirectory();
    QDir().mkpath(flat);
    const QString old = flat + QStringLiteral("/old.log");
    const QString recent = flat + QStringLiteral("/recent.log");
    const QString other = flat + QStringLiteral("/old.txt");
    for (const QString &path : {old, recent, other})
        test::writeFile(path, "x");
    age(old, 8);
    age(recent, 6);
    age(other, 8);

    const SessionLifecycleLog::StandaloneTranscript transcript =
        SessionLifecycleLog::openStandaloneTranscript(
            QStringLiteral("codex-session"), root.path(),
            SessionTranscriptWriter::RetentionPolicy::defaultPolicy());
    ASSERT_TRUE(transcript.writer);
    const QString name = QFileInfo(transcript.url).fileName();
    EXPECT_FALSE(name.contains(u':'));
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(
                "^codex-session-\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}Z-[0-9A-F-]{36}\\.log$"))
            .match(name)
            .hasMatch())
        << name.toStdString();
    EXPECT_EQ(QFileInfo(transcript.url).path(), root.filePath(QStringLiteral("_standalone")));
    EXPECT_TRUE(test::eventually([&] { return !QFileInfo::exists(old); }));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(other));

    // Worktree folders older than 30 days go; plain files and recent folders stay.
    QTemporaryDir sessions;
    for (const char *folder : {"stale", "fresh"})
        QDir().mkpath(sessions.filePath(QString::fromUtf8(folder)));
    test::writeFile(sessions.filePath(QStringLiteral("file.log")), "x");
    age(sessions.filePath(QStringLiteral("stale")), 31);
    age(sessions.filePath(QStringLiteral("file.log")), 31);
    SessionLifecycleLog::sweepStaleFolders(sessions.path(), 30);
    EXPECT_FALSE(QFileInfo::exists(sessions.filePath(QStringLiteral("stale"))));
    EXPECT_TRUE(QFileInfo::exists(sessions.filePath(QStringLiteral("fresh"))));
    EXPECT_TRUE(QFileInfo::exists(sessions.filePath(QStringLiteral("file.log"))));
}
