#include "workspacestorefixture.h"

#include "git/agentworktreelayout.h"

#include <QDir>
#include <QFileInfo>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Request = KestruneWorktreeSelectionResolver::Request;
using A = WorktreePrimaryAgent;

class SessionCreationTest : public WorkspaceStoreTest
{
protected:
    void SetUp() override
    {
        repository = repositories.makeRepository(u"repo"_s);
        QCoro::waitFor(store->openRepository(repository, true, false));
        host.requests.clear();
    }

    std::optional<QString> create(const QString &name, const QString &branch,
                                  const QString &base = u"main"_s, bool select = true,
                                  bool existing = false)
    {
        return QCoro::waitFor(store->createWorktreeAwaitingResult(name, branch, base, A::codex, select, existing));
    }
    QStringList branches() const
    {
        return repositories.git(repository, {u"branch"_s, u"--format=%(refname:short)"_s})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    QString repository;
};

TEST_F(SessionCreationTest, CreatesRecordsAndSelectsTheSession)
{
    writeFile(repository + u"/App.xcodeproj/project.pbxproj"_s, "x");
    repositories.commitAll(repository, u"Project"_s);
    const std::optional<QString> id = create(u"  Fix login \n"_s, u" agent/fix-login "_s, u" main "_s);
    ASSERT_TRUE(id);
    const QString hash = AgentWorktreeLayout::repositoryHash(std::nullopt, repository + u"/.git"_s);
    const QString root = AgentWorktreeLayout::defaultExternalRoot(QDir::homePath()) + u'/' + hash;
    EXPECT_EQ(QFileInfo(*id).path(), root);
    EXPECT_TRUE(QFileInfo(*id).fileName().startsWith(u"agent-fix-login-"_s));
    EXPECT_TRUE(branches().contains(u"agent/fix-login"_s));

    EXPECT_EQ(settings->displayName(*id), u"Fix login"_s);
    EXPECT_EQ(settings->agentBranchFriendlyName(u"agent/fix-login"_s, repository), u"Fix login"_s);
    EXPECT_EQ(settings->primaryTerminalAgentIdentifier(*id), u"codex"_s);
    ASSERT_EQ(store->worktrees().size(), 2);
    EXPECT_EQ(store->worktrees().at(1).id, *id);
    EXPECT_EQ(store->worktrees().at(1).title(), u"Fix login"_s);
    EXPECT_EQ(store->worktrees().at(1).preferredProjectFileURL, *id + u"/App.xcodeproj"_s);
    EXPECT_TRUE(store->resolvedProjectToolingWorktreeIDs().contains(*id));
    EXPECT_EQ(host.requests.last(), Request::select(*id));
    EXPECT_FALSE(store->isCreatingWorktree());

    // Without selection the list is refreshed and the selection stays the host's.
    host.selected = *id;
    const std::optional<QString> quiet = create(u"Quiet"_s, u"agent/quiet"_s, u"main"_s, false);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(host.requests.last(), Request::select(*id));
    EXPECT_NE(QFileInfo(*quiet).fileName(), QFileInfo(*id).fileName());
}

TEST_F(SessionCreationTest, ConfiguredBaseFolderHoldsTheWorktreeDirectly)
{
    const QString base = repositories.path(u"sessions"_s);
    settings->setWorktreesBaseDirectoryPath(base, repository);
    const std::optional<QString> id = create(u"Tidy"_s, u"tidy"_s);
    ASSERT_TRUE(id);
    EXPECT_EQ(QFileInfo(*id).path(), base);
}

TEST_F(SessionCreationTest, RefusesBlankAndUnsafeNamesBeforeGit)
{
    struct Case
    {
        QString name;
        QString branch;
        QString base;
        bool existing;
        QString message;
    };
    const QString empty = u"Session name cannot be empty."_s;
    const QList<Case> cases{
        {u"  \n"_s, u"agent/x"_s, u"main"_s, false, empty},
        {u"Name"_s, u" \t"_s, u"main"_s, false, empty},
        {u"Name"_s, u"../escape"_s, u"main"_s, false, u"\"../escape\" is not a valid branch name."_s},
        {u"Name"_s, u"agent/../../x"_s, u"main"_s, false, u"\"agent/../../x\" is not a valid branch name."_s},
        {u"Name"_s, u"-D"_s, u"main"_s, false, u"\"-D\" is not a valid branch name."_s},
        {u"Name"_s, u"ok"_s, u"--orphan=x"_s, false, u"\"--orphan=x\" is not a valid branch name."_s},
        {u"Name"_s, u"--force"_s, u"main"_s, true, u"\"--force\" is not a valid branch name."_s},
    };
    for (const Case &c : cases) {
        host.alerts.clear();
        EXPECT_FALSE(create(c.name, c.branch, c.base, true, c.existing)) << c.branch.toStdString();
        ASSERT_EQ(host.alerts.size(), 1);
        EXPECT_EQ(host.alerts.first(), (KestruneErrorAlert{u"Invalid Name"_s, c.message, std::nullopt}));
    }
    EXPECT_EQ(branches(), QStringList{u"main"_s});
    EXPECT_EQ(store->worktrees().size(), 1);
    EXPECT_FALSE(store->isCreatingWorktree());
}

TEST_F(SessionCreationTest, GitFailuresAreShownAndNothingIsRecorded)
{
    // The base folder is a file, so git cannot make the worktree there.
    const QString base = repositories.path(u"not-a-folder"_s);
    writeFile(base, "x");
    settings->setWorktreesBaseDirectoryPath(base, repository);
    EXPECT_FALSE(create(u"Blocked"_s, u"blocked"_s));
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_EQ(host.alerts.first().title, u"Session Creation Failed"_s);
    if (host.alerts.first().details) {
        EXPECT_EQ(host.alerts.first().message,
                  u"Git couldn't create this session's worktree. Its output is below."_s);
    }
    EXPECT_EQ(store->worktrees().size(), 1);
    settings->setWorktreesBaseDirectoryPath(std::nullopt, repository);

    host.alerts.clear();
    EXPECT_FALSE(create(u"Orphan"_s, u"orphan"_s, u"no-such-base"_s));
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_EQ(host.alerts.first().title, u"Session Creation Failed"_s);
    EXPECT_EQ(settings->agentBranchFriendlyNames(repository), (QMap<QString, QString>{}));
}

TEST_F(SessionCreationTest, OneCreationAtATime)
{
    auto first = store->createWorktreeAwaitingResult(u"One"_s, u"one"_s, u"main"_s, A::none, true, false);
    EXPECT_TRUE(store->isCreatingWorktree());
    EXPECT_FALSE(QCoro::waitFor(store->createWorktreeAwaitingResult(u"Two"_s, u"two"_s, u"main"_s, A::none, true, false)));
    EXPECT_TRUE(host.alerts.isEmpty());
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_FALSE(store->isCreatingWorktree());
}

TEST_F(SessionCreationTest, FreshBranchesAndDefaults)
{
    repositories.git(repository, {u"branch"_s, u"agent/fix-bug"_s});
    EXPECT_EQ(QCoro::waitFor(store->startFreshBranch(u"Fix bug"_s)), u"agent/fix-bug-2"_s);
    EXPECT_EQ(QCoro::waitFor(store->startFreshBranch(u"New"_s)), u"agent/new"_s);
    EXPECT_EQ(QCoro::waitFor(store->resolvedDefaultBaseBranch()), u"main"_s);

    EXPECT_EQ(store->defaultPrimaryAgent(), A::none);
    availability.states.insert(AgentExecutableIdentifier::codex,
                               AgentAvailabilityState::available({AgentExecutableIdentifier::codex, u"/bin/codex"_s, u"1"_s, {}}));
    settings->setDefaultPrimaryAgentIdentifier(u"codex"_s);
    EXPECT_EQ(store->defaultPrimaryAgent(), A::codex);
    settings->setDefaultPrimaryAgentIdentifier(u"claudeCode"_s); // not installed
    EXPECT_EQ(store->defaultPrimaryAgent(), A::none);
}

TEST_F(SessionCreationTest, PickUpCandidates)
{
    repositories.git(repository, {u"branch"_s, u"agent/older"_s});
    const std::optional<QString> id = create(u"Busy one"_s, u"agent/busy"_s);
    ASSERT_TRUE(id);
    repositories.git(repository, {u"remote"_s, u"add"_s, u"origin"_s, u"https://github.com/acme/app.git"_s});
    repositories.git(repository, {u"config"_s, u"http.proxy"_s, u"http://127.0.0.1:1"_s});
    gitHub->names = QStringList{u"zz-remote"_s, u"agent/older"_s, u"aa-remote"_s};

    const QList<AgentPickUpCandidate> local = QCoro::waitFor(store->pickUpCandidates(false));
    EXPECT_TRUE(gitHub->asked.isEmpty());
    const QList<AgentPickUpCandidate> candidates = QCoro::waitFor(store->pickUpCandidates(true));
    EXPECT_EQ(gitHub->asked.size(), 1);
    EXPECT_TRUE(host.alerts.isEmpty());
    ASSERT_EQ(candidates.size(), local.size() + 2);
    EXPECT_EQ(candidates.first().branch, u"main"_s);
    EXPECT_TRUE(candidates.first().isCheckedOutInWorktree);
    EXPECT_EQ(candidates.at(candidates.size() - 2).branch, u"aa-remote"_s);
    EXPECT_EQ(candidates.last().branch, u"zz-remote"_s);
    EXPECT_FALSE(candidates.last().lastCommitDate);
    const auto busy = std::ranges::find(candidates, u"agent/busy"_s, &AgentPickUpCandidate::branch);
    ASSERT_NE(busy, candidates.end());
    EXPECT_EQ(busy->displayName, u"Busy one"_s);
    EXPECT_TRUE(busy->isRegistryBacked);
    EXPECT_TRUE(busy->isCheckedOutInWorktree);
}

} // namespace
