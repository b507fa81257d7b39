#include "git/agentbranchnamespace.h"
#include "git/agentworktreelayout.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace Qt::Literals::StringLiterals;

namespace {

QString digest(const QString &text, int bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).first(bytes).toHex());
}

TEST(AgentBranchNamespaceTest, SlugsNamesAndDisambiguation)
{
    using namespace AgentBranchNamespace;
    EXPECT_EQ(slug(u"Hello, World!"_s), u"hello-world"_s);
    EXPECT_EQ(slug(u" - -- "_s), QString());
    EXPECT_EQ(slug(u"\u00dcn\u00efcode Agent"_s), u"n-code-agent"_s);
    EXPECT_EQ(branchName(u"!!!"_s, prefix()), u"agent/agent"_s);
    EXPECT_EQ(branchName(u"Review Bot"_s, prefix()), u"agent/review-bot"_s);
    EXPECT_EQ(disambiguate(u"agent/x"_s, {u"agent/x"_s, u"agent/x-2"_s}), u"agent/x-3"_s);
    EXPECT_EQ(disambiguate(u"agent/x"_s, {}), u"agent/x"_s);

    for (const QString &bad : {QString(), u"   "_s, u"/a"_s, u"a/"_s, u"a//b"_s, u"a..b"_s, u"-a"_s, u"a."_s,
                               u"a/.b"_s, u"a/b.lock"_s, u"a.lock/b"_s, u"a b"_s, u"a~b"_s, u"caf\u00e9"_s})
        EXPECT_FALSE(isValidCustomBranch(bad)) << bad.toStdString();
    EXPECT_TRUE(isValidCustomBranch(u"feature/login_v2"_s));
    EXPECT_TRUE(isValidCustomBranch(u"  feature/x \n"_s));
}

TEST(AgentWorktreeLayoutTest, HashesAndFolderNames)
{
    using namespace AgentWorktreeLayout;
    EXPECT_EQ(repositoryHash(u"Team/App.GIT///"_s, u"/x/.git"_s), repositoryHash(u"team/app"_s, u"/y/.git"_s));
    EXPECT_EQ(repositoryHash(u"team/app"_s, {}), digest(u"team/app"_s, 6));
    EXPECT_EQ(repositoryHash(u"   "_s, u"/r/.git"_s), digest(u"/r/.git"_s, 6));
    EXPECT_EQ(repositoryHash(std::nullopt, u"/r/.git"_s), digest(u"/r/.git"_s, 6));
    EXPECT_EQ(repositoryHash(u"team/app/.git"_s, {}), digest(u"team/app/"_s, 6));
    EXPECT_EQ(repositoryHash(u"x"_s, {}).size(), 12);

    const QString seed = u"5F2C9A52-0000-4000-8000-000000000001"_s;
    EXPECT_EQ(folderName(u"agent/fix login"_s, seed), u"agent-fix-login-"_s + digest(seed, 4));
    EXPECT_EQ(folderName(u"///"_s, seed), digest(seed, 4));
    EXPECT_EQ(folderName(u"..hidden"_s, seed), u"hidden-"_s + digest(seed, 4));
    EXPECT_EQ(folderName(u"caf\u00e9/\u00fcber"_s, seed), u"caf\u00e9-\u00fcber-"_s + digest(seed, 4));
}

TEST(AgentWorktreeLayoutTest, PathsRefsAndWorkerRecognition)
{
    using namespace AgentWorktreeLayout;
    const QString root = u"/data/worktrees"_s;
    const QUuid loop = QUuid::fromString(u"ABCDEF12-3456-4789-8ABC-DEF012345678"_s);
    const QUuid run = QUuid::fromString(u"11111111-2222-4333-8444-555555555555"_s);
    EXPECT_EQ(defaultExternalRoot(u"/home/someone"_s), u"/home/someone/.kestrune/worktrees"_s);
    EXPECT_EQ(worktreePath(u"f"_s, u"h"_s, u"/repo"_s, root), u"/data/worktrees/h/f"_s);
    EXPECT_EQ(fallbackWorktreePath(u"f"_s, u"/repo"_s), u"/repo/.git/kestrune-worktrees/f"_s);
    EXPECT_EQ(teamWorkerRoot(u"t"_s, u"h"_s, root), u"/data/worktrees/h/teams/t"_s);
    EXPECT_EQ(crowdWorkerRoot(u"c"_s, u"h"_s, root), u"/data/worktrees/h/crowds/c"_s);
    EXPECT_EQ(loopWorktreePath(loop, u"h"_s, root), u"/data/worktrees/h/loops/abcdef12-3456-4789-8abc-def012345678"_s);
    EXPECT_EQ(loopBranchName(loop), u"kestrune-loop/abcdef12"_s);

    const QString ref = loopRunRef(loop, run);
    EXPECT_EQ(ref, u"refs/kestrune/loops/abcdef12-3456-4789-8abc-def012345678/11111111-2222-4333-8444-555555555555"_s);
    EXPECT_EQ(loopRunRefOwner(ref), std::pair(loop, run));
    EXPECT_EQ(loopRunRefOwner(ref.toUpper().replace(u"REFS/KESTRUNE/LOOPS/"_s, loopRunRefsRoot())), std::pair(loop, run));
    EXPECT_TRUE(loopRunRefPrefix(loop).endsWith(u'/'));
    const QStringList malformed{loopRunRefPrefix(loop), loopRunRefPrefix(loop).chopped(1), ref + u'/',
                                loopRunRefPrefix(loop) + u"/"_s + run.toString(QUuid::WithoutBraces),
                                loopRunRefPrefix(loop) + u"not-a-uuid"_s, u"refs/heads/x"_s};
    for (const QString &bad : malformed)
        EXPECT_FALSE(loopRunRefOwner(bad)) << bad.toStdString();

    EXPECT_TRUE(isManagedWorkerWorktree(u"/d/worktrees/h/teams/t/w"_s));
    EXPECT_TRUE(isTeamWorkerWorktree(u"/d/worktrees/h/teams/t/w"_s));
    EXPECT_TRUE(isManagedWorkerWorktree(u"/r/.git/kestrune-worktrees/any/crowds"_s));
    EXPECT_TRUE(isManagedWorkerWorktree(u"/d/worktrees/h/loops/id"_s));
    EXPECT_FALSE(isManagedWorkerWorktree(u"/d/worktrees/teams/t"_s));
    EXPECT_FALSE(isManagedWorkerWorktree(u"/d/worktrees/h/session-1234"_s));
    EXPECT_FALSE(isTeamWorkerWorktree(u"/d/worktrees/h/crowds/c"_s));
}

} // namespace
