#include "agent/runtime/developertooldirectoryresolver.h"
#include "agent/runtime/providercliupdaterunner.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kestrune;

TEST(DeveloperToolDirectoryResolver, AcceptsOnlyAFolderWithItsOwnGit)
{
    QTemporaryDir developer;
    const QString bin = developer.filePath(QStringLiteral("usr/bin"));
    test::writeFile(bin + QStringLiteral("/git"), "#!/bin/sh\n");
    using DeveloperToolDirectoryResolver::gitDirectory;
    EXPECT_EQ(gitDirectory(developer.path() + u'\n'), std::nullopt); // git not executable
    QFile::setPermissions(bin + QStringLiteral("/git"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(gitDirectory(developer.path() + u'\n'), bin);
    EXPECT_EQ(gitDirectory(QStringLiteral("/\n")), std::nullopt); // /usr/bin itself
    EXPECT_EQ(gitDirectory(QStringLiteral("relative/dir")), std::nullopt);
    EXPECT_EQ(gitDirectory(std::nullopt), std::nullopt);
    EXPECT_EQ(gitDirectory(QTemporaryDir().path()), std::nullopt); // no git there
}

TEST(DeveloperToolDirectoryResolver, RunsAShortCommand)
{
    using DeveloperToolDirectoryResolver::runCommand;
    EXPECT_EQ(runCommand(QStringLiteral("/bin/echo"), {QStringLiteral("hi")}),
              QStringLiteral("hi\n"));
    EXPECT_EQ(runCommand(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("echo x; exit 2")}),
              std::nullopt);
    EXPECT_EQ(runCommand(QStringLiteral("/nonexistent/xcode-select"), {}), std::nullopt);
    // No xcode-select on this platform: the shared answer is none.
    if (!QFile::exists(QStringLiteral("/usr/bin/xcode-select"))) {
        EXPECT_EQ(DeveloperToolDirectoryResolver::sharedGitDirectory(), std::nullopt);
    }
}

namespace {

struct UpdateRuns
{
    QList<AgentExecutableProcessInvocation> runs;
    AgentExecutableProcessResult result;
};

QCoro::Task<AgentExecutableProcessResult> recordRun(std::shared_ptr<UpdateRuns> record,
                                                    AgentExecutableProcessInvocation invocation)
{
    record->runs.append(invocation);
    co_return record->result;
}

} // namespace

TEST(ProviderCLIUpdateRunner, RunsTheToolItselfWithTheUpdateArguments)
{
    auto record = std::make_shared<UpdateRuns>();
    const ProviderCLIUpdateRunner runner(60, QProcessEnvironment(),
                                         [record](AgentExecutableProcessInvocation invocation) {
                                             return recordRun(record, std::move(invocation));
                                         });
    const auto run = [&](const char *command, std::optional<QString> path) {
        return QCoro::waitFor(runner.run(QString::fromUtf8(command), path));
    };
    record->result = {{}, {}, 0, false};
    EXPECT_EQ(run(" claude  install\tlatest ", QStringLiteral("/opt/claude")),
              ProviderCLIUpdateOutcome::succeeded);
    ASSERT_EQ(record->runs.size(), 1);
    EXPECT_EQ(record->runs.first().executablePath, QStringLiteral("/opt/claude"));
    EXPECT_EQ(record->runs.first().arguments,
              (QStringList{QStringLiteral("install"), QStringLiteral("latest")}));
    EXPECT_EQ(record->runs.first().timeout, 60.0);
    EXPECT_EQ(record->runs.first().environment.value(QStringLiteral("KESTRUNE_COMMAND_ORIGIN")),
              QStringLiteral("agent"));

    EXPECT_EQ(run("claude", QStringLiteral("/opt/claude")), ProviderCLIUpdateOutcome::failed);
    EXPECT_EQ(run("claude update", std::nullopt), ProviderCLIUpdateOutcome::failed);
    EXPECT_EQ(run("claude update", QStringLiteral("bin/claude")),
              ProviderCLIUpdateOutcome::failed);
    EXPECT_EQ(record->runs.size(), 1); // none of those started anything

    record->result = {{}, {}, 1, false};
    EXPECT_EQ(run("codex update", QStringLiteral("/opt/codex")), ProviderCLIUpdateOutcome::failed);
    record->result = {{}, {}, SIGKILL, true};
    EXPECT_EQ(run("codex update", QStringLiteral("/opt/codex")),
              ProviderCLIUpdateOutcome::timedOut);
}
