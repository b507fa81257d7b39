#pragma once

#include "core/usertoolpath.h"
#include "git/gitcommitidentityproviding.h"
#include "git/gitservice.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrune::test {

// Hands the environment back unchanged, so runs never wait for a login-shell probe.
class PassThroughToolPath final : public UserToolPathResolving
{
public:
    QProcessEnvironment environment(const QProcessEnvironment &augmenting) override
    {
        return augmenting;
    }
};

// Hands out a fixed saved identity (or none) and counts the requests.
class FixedIdentityProvider final : public GitCommitIdentityProviding
{
public:
    QCoro::Task<GitCommitIdentityResult> commitIdentity() override
    {
        ++requests;
        // A copy: QCoro moves from an lvalue of another type given to co_return.
        co_return GitCommitIdentityResult(identity);
    }

    std::optional<GitCommitIdentity> identity;
    int requests = 0;
};

// A temporary folder for real repositories, with git run directly (not through the code under
// test) under a fixed identity and no system or global configuration.
class GitFixture
{
public:
    GitFixture();

    QString root() const { return m_folder.path(); }
    QString path(const QString &relative) const { return root() + u'/' + relative; }

    // Runs git in `directory` and expects success; returns standard output.
    QString git(const QString &directory, const QStringList &arguments) const;
    // Runs git and returns its exit status, whatever it is.
    int gitStatus(const QString &directory, const QStringList &arguments) const;

    // A repository with one commit of "README.md" on "main", identity configured.
    QString makeRepository(const QString &name);
    void write(const QString &file, const QByteArray &contents) const;
    void commitAll(const QString &repository, const QString &message) const;

private:
    QTemporaryDir m_folder;
};

// A git service over the real executor (no login-shell probe) and a fake identity provider.
struct ServiceFixture
{
    ServiceFixture();

    GitFixture repositories;
    PassThroughToolPath toolPath;
    std::shared_ptr<FixedIdentityProvider> identity;
    std::shared_ptr<GitService> service;
};

} // namespace kestrune::test
