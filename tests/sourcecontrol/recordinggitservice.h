#pragma once

#include "git/gitfixture.h"

#include "git/gitcommandexecuting.h"
#include "git/gitservice.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace kestrune::test {

// Runs real git and records every command line; a scripted result can stand in for git's
// answer to "fetch", so remote failures need no network.
class RecordingGitExecutor final : public GitEnvironmentCommandExecuting
{
public:
    explicit RecordingGitExecutor(std::shared_ptr<GitEnvironmentCommandExecuting> real)
        : m_real(std::move(real))
    {
    }

    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  std::stop_token cancellation = {}) override;
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  GitEnvironmentOverrides environment,
                                  std::stop_token cancellation = {}) override;

    // The recorded command lines that contain `part`.
    int count(const QString &part) const;

    QStringList commands;
    std::optional<GitCommandResult> scriptedFetch;

private:
    std::shared_ptr<GitEnvironmentCommandExecuting> m_real;
};

// Real repositories and a git service whose commands are recorded.
struct RecordingServiceFixture
{
    RecordingServiceFixture();

    // A repository on branch "feature" whose upstream is origin/feature, with origin/HEAD
    // naming origin/main, and `originURL` as the origin (never fetched unless a test says so).
    QString makeTrackingRepository(const QString &name, const QString &originURL);

    GitFixture repositories;
    PassThroughToolPath toolPath;
    std::shared_ptr<RecordingGitExecutor> executor;
    std::shared_ptr<GitService> service;
};

} // namespace kestrune::test
