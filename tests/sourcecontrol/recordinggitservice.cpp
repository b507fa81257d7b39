#include "recordinggitservice.h"

#include "git/gitcredentialcontext.h"
#include "git/processgitcommandexecutor.h"

namespace kestrune::test {

QCoro::Task<GitRunResult> RecordingGitExecutor::run(QStringList arguments, QString directory,
                                                    std::stop_token cancellation)
{
    return run(std::move(arguments), std::move(directory), GitEnvironmentOverrides::none(),
               std::move(cancellation));
}

QCoro::Task<GitRunResult> RecordingGitExecutor::run(QStringList arguments, QString directory,
                                                    GitEnvironmentOverrides environment,
                                                    std::stop_token cancellation)
{
    commands.append(arguments.join(u' '));
    if (scriptedFetch && arguments.contains(QStringLiteral("fetch")))
        co_return *scriptedFetch;
    const std::shared_ptr<GitEnvironmentCommandExecuting> real = m_real;
    co_return co_await real->run(std::move(arguments), std::move(directory),
                                 std::move(environment), std::move(cancellation));
}

int RecordingGitExecutor::count(const QString &part) const
{
    int found = 0;
    for (const QString &command : commands)
        found += command.contains(part) ? 1 : 0;
    return found;
}

RecordingServiceFixture::RecordingServiceFixture()
    : executor(std::make_shared<RecordingGitExecutor>(std::make_shared<ProcessGitCommandExecutor>(
          ProcessGitCommandExecutor::defaultExecutable(), std::nullopt, toolPath))),
      service(std::make_shared<GitService>(
          executor, std::make_shared<UnavailableGitCredentialContextProvider>(),
          std::make_shared<FixedIdentityProvider>()))
{
}

QString RecordingServiceFixture::makeTrackingRepository(const QString &name,
                                                        const QString &originURL)
{
    const QString repository = repositories.makeRepository(name);
    const auto git = [&](const QStringList &arguments) { repositories.git(repository, arguments); };
    git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), originURL});
    git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), QStringLiteral("HEAD")});
    git({QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
         QStringLiteral("refs/remotes/origin/main")});
    git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    repositories.write(repository + QStringLiteral("/feature.txt"), "work\n");
    repositories.commitAll(repository, QStringLiteral("Feature work"));
    git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/feature"), QStringLiteral("HEAD")});
    git({QStringLiteral("branch"), QStringLiteral("-q"), QStringLiteral("--set-upstream-to=origin/feature")});
    return repository;
}

} // namespace kestrune::test
