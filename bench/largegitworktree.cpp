#include "largegitworktree.h"

#include "core/usertoolpath.h"
#include "git/gitcredentialcontext.h"
#include "git/gitservice.h"
#include "git/processcommandexecutor.h"
#include "git/processgitcommandexecutor.h"

#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace kestrune::bench {

namespace {

    constexpr int filesPerFolder = 100;
    constexpr int modifiedFiles = 900;

    class PassThroughToolPath final : public UserToolPathResolving
    {
    public:
        QProcessEnvironment environment(const QProcessEnvironment &augmenting) override
        {
            return augmenting;
        }
    };

} // namespace

git::CommandResult git(const QString &directory, const QStringList &arguments)
{
    return git::ProcessCommandExecutor().run(u"/usr/bin/git"_s, arguments, directory);
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(contents);
}

QByteArray largeWorktreeFileBody()
{
    return QByteArray("line of text\n").repeated(20);
}

void createLargeWorktree(const QString &root)
{
    QDir().mkpath(root);
    git(root, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
    const QByteArray body = largeWorktreeFileBody();
    for (int d = 0; d < largeWorktreeFolders; ++d) {
        const QString folder = root + u"/dir"_s + QString::number(d);
        QDir().mkpath(folder);
        for (int f = 0; f < filesPerFolder; ++f)
            writeFile(folder + u"/file"_s + QString::number(f) + u".txt"_s, body);
    }
    git(root, {u"add"_s, u"-A"_s});
    git(root, {u"-c"_s, u"user.name=Bench"_s, u"-c"_s, u"user.email=bench@example.com"_s,
               u"commit"_s, u"-qm"_s, u"Files"_s});
}

void changeLargeWorktree(const QString &root)
{
    const QByteArray body = largeWorktreeFileBody();
    for (int i = 0; i < modifiedFiles; ++i) {
        const QString file = root + u"/dir"_s + QString::number(i % largeWorktreeFolders)
            + u"/file"_s + QString::number(i / largeWorktreeFolders) + u".txt"_s;
        writeFile(file, body + "changed\n");
    }
    for (int i = 0; i < largeWorktreeChangedFiles - modifiedFiles; ++i)
        writeFile(root + u"/dir"_s + QString::number(i) + u"/new.txt"_s, body);
}

std::shared_ptr<GitService> makeGitService()
{
    static PassThroughToolPath toolPath;
    return std::make_shared<GitService>(
        std::make_shared<ProcessGitCommandExecutor>(ProcessGitCommandExecutor::defaultExecutable(),
                                                    std::nullopt, toolPath),
        std::make_shared<UnavailableGitCredentialContextProvider>(),
        std::make_shared<UnconfiguredGitCommitIdentityProvider>());
}

} // namespace kestrune::bench
