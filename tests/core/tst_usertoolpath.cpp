#include "core/shellpathprobe.h"
#include "core/toolsearchdirectories.h"
#include "core/usertoolpath.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrune;
using namespace std::chrono_literals;

TEST(ShellPathProbe, ReadsEntriesBetweenTheMarkers)
{
    const std::vector<std::pair<QString, std::optional<QStringList>>> cases{
        {QStringLiteral("noise\n__KESTRUNE_SHELL_PATH_BEGIN__\n/a:/b\n__KESTRUNE_SHELL_PATH_END__\n"),
         QStringList{QStringLiteral("/a"), QStringLiteral("/b")}},
        {QStringLiteral("__KESTRUNE_SHELL_PATH_BEGIN__\n/a::bin:/b:/a\n__KESTRUNE_SHELL_PATH_END__"),
         QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")}},
        {QStringLiteral("__KESTRUNE_SHELL_PATH_BEGIN__\n/x\n__KESTRUNE_SHELL_PATH_BEGIN__\n/c\n"
                        "__KESTRUNE_SHELL_PATH_END__\ntrailing"),
         QStringList{QStringLiteral("/c")}},
        {QStringLiteral("__KESTRUNE_SHELL_PATH_BEGIN__\n__KESTRUNE_SHELL_PATH_END__"), std::nullopt},
        {QStringLiteral("__KESTRUNE_SHELL_PATH_BEGIN__\n/a\nextra\n__KESTRUNE_SHELL_PATH_END__"), std::nullopt},
        {QStringLiteral("__KESTRUNE_SHELL_PATH_BEGIN__\n\n__KESTRUNE_SHELL_PATH_END__"), std::nullopt},
        {QStringLiteral("__KESTRUNE_SHELL_PATH_BEGIN__\nbin:relative\n__KESTRUNE_SHELL_PATH_END__"), std::nullopt},
        {QStringLiteral("__KESTRUNE_SHELL_PATH_BEGIN__\r\n/a\r\n__KESTRUNE_SHELL_PATH_END__"), std::nullopt},
        {QStringLiteral("/a:/b"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[output, expected] : cases)
        EXPECT_EQ(ShellPathProbe::entries(output), expected) << output.toStdString();
}

// Fake login shells: scripts that ignore their arguments and print what a test needs.
class FakeShell
{
public:
    explicit FakeShell(const QByteArray &body)
    {
        m_path = m_dir.path() + QStringLiteral("/shell");
        m_counter = m_dir.path() + QStringLiteral("/runs");
        test::writeFile(m_path, "#!/bin/sh\necho run >> '" + m_counter.toUtf8() + "'\n" + body);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_path; }
    int runs() const { return int(test::readFile(m_counter).count("run")); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_counter;
};

static const QByteArray printsPath =
    "echo 'profile noise'\nprintf '%s\\n' __KESTRUNE_SHELL_PATH_BEGIN__ '/shell/a:/usr/bin' "
    "__KESTRUNE_SHELL_PATH_END__\n";

TEST(ShellPathProbe, RunsTheShellAndHandlesFailures)
{
    FakeShell good(printsPath);
    EXPECT_EQ(ShellPathProbe::run(good.path(), QProcessEnvironment::systemEnvironment(), 5s),
              (QStringList{QStringLiteral("/shell/a"), QStringLiteral("/usr/bin")}));

    FakeShell failing(printsPath + "exit 1\n");
    EXPECT_EQ(ShellPathProbe::run(failing.path(), {}, 5s), std::nullopt);

    FakeShell hanging("sleep 30\n");
    EXPECT_EQ(ShellPathProbe::run(hanging.path(), {}, 200ms), std::nullopt);

    EXPECT_EQ(ShellPathProbe::run(QStringLiteral("sh"), {}, 5s), std::nullopt);
    EXPECT_EQ(ShellPathProbe::run(QStringLiteral("/nonexistent/shell"), {}, 5s), std::nullopt);
}

TEST(ShellPathProbe, RealLoginShellAnswers)
{
    const auto entries = ShellPathProbe::run(QStringLiteral("/bin/bash"),
                                             QProcessEnvironment::systemEnvironment(), 10s);
    ASSERT_TRUE(entries);
    EXPECT_FALSE(entries->isEmpty());
}

TEST(UserToolPath, RetriesAFailedProbeOnlyAfterTheInterval)
{
    FakeShell failing("exit 1\n");
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    UserToolPath path([&] { return std::optional(failing.path()); }, {}, 5s, 60s, [&] { return now; });

    path.environment({});
    EXPECT_EQ(failing.runs(), 1);
    now = now.addSecs(59);
    path.environment({});
    EXPECT_EQ(failing.runs(), 1);
    now = now.addSecs(1);
    path.environment({});
    EXPECT_EQ(failing.runs(), 2);
}

TEST(UserToolPath, NoShellRecordsAFailureWithoutStartingAnything)
{
    int asked = 0;
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    UserToolPath path([&] { ++asked; return std::optional<QString>(); }, {}, 5s, 60s, [&] { return now; });
    path.environment({});
    path.environment({});
    EXPECT_EQ(asked, 1);
}

TEST(UserToolPath, KeepsASuccessfulProbeAndBuildsThePath)
{
    FakeShell good(printsPath);
    UserToolPath path([&] { return std::optional(good.path()); }, QProcessEnvironment::systemEnvironment(),
                      5s, 60s, &QDateTime::currentDateTimeUtc);

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/h"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("OTHER"), QStringLiteral("kept"));
    const QProcessEnvironment result = path.environment(environment);
    path.environment(environment);
    EXPECT_EQ(good.runs(), 1);

    EXPECT_EQ(result.value(QStringLiteral("OTHER")), "kept");
    const QStringList entries = result.value(QStringLiteral("PATH")).split(u':');
    ASSERT_GE(entries.size(), 4);
    EXPECT_EQ(entries.mid(0, 3), (QStringList{"/shell/a", "/usr/bin", "/h/.local/bin"}));
    EXPECT_EQ(entries.count(QStringLiteral("/usr/bin")), 1);
    EXPECT_TRUE(entries.contains(QStringLiteral("/bin")));
    EXPECT_TRUE(entries.indexOf(QStringLiteral("/opt/homebrew/bin")) < entries.indexOf(QStringLiteral("/bin")));

    QProcessEnvironment withoutPath;
    withoutPath.insert(QStringLiteral("HOME"), QStringLiteral("/h"));
    const QStringList bare = path.environment(withoutPath).value(QStringLiteral("PATH")).split(u':');
    EXPECT_EQ(bare.first(), "/shell/a");
    EXPECT_FALSE(bare.contains(QStringLiteral("/bin")));
}

TEST(ToolSearchDirectories, VersionManagerFolders)
{
    QTemporaryDir home;
    const QString h = home.path();
    for (int i = 0; i < 100; ++i)
        QDir().mkpath(h + QStringLiteral("/.nvm/versions/node/v%1").arg(i));
    QDir().mkpath(h + QStringLiteral("/.local/share/fnm/node-versions/v20"));
    QDir().mkpath(h + QStringLiteral("/.local/state/fnm_multishells/123_abc"));

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), h);
    environment.insert(QStringLiteral("FNM_MULTISHELL_PATH"), QStringLiteral(" ~/fnm_shell\n"));

    const QStringList runtime = ToolSearchDirectories::runtimeDirectories(environment);
    EXPECT_EQ(runtime.filter(QStringLiteral("/.nvm/versions/node/")).size(), 64);
    EXPECT_TRUE(runtime.contains(h + QStringLiteral("/.local/share/fnm/node-versions/v20/installation/bin")));
    EXPECT_TRUE(runtime.contains(QDir::homePath() + QStringLiteral("/fnm_shell/bin")));
    EXPECT_TRUE(runtime.filter(QStringLiteral("fnm_multishells")).isEmpty());

    const QStringList search = ToolSearchDirectories::searchDirectories(environment);
    EXPECT_TRUE(search.contains(h + QStringLiteral("/.local/state/fnm_multishells/123_abc/bin")));
    EXPECT_EQ(search.first(), h + QStringLiteral("/.local/bin"));

    environment.insert(QStringLiteral("FNM_MULTISHELL_PATH"), QStringLiteral("/x/bin"));
    EXPECT_TRUE(ToolSearchDirectories::runtimeDirectories(environment).contains(QStringLiteral("/x/bin")));
}
