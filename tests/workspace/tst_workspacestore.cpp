#include "workspacestorefixture.h"

#include "git/agentworktreelayout.h"
#include "settings/defaultssuite.h"
#include "settings/kestrunesettingsstore.h"
#include "workspace/kestruneworkspacestore.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Request = KestruneWorktreeSelectionResolver::Request;

bool hidden(const QString &branch, bool isMain = false)
{
    return KestruneWorkspaceStore::isHiddenFromSidebar({u"/w"_s, u"/w"_s, branch, isMain});
}

TEST_F(WorkspaceStoreTest, ListsOrdersAndPublishesOnlyChanges)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    const QString wt2 = addWorktree(repository, u"wt2"_s, u"two"_s);
    const QString wt10 = addWorktree(repository, u"wt10"_s, u"ten"_s);
    addWorktree(repository, u"worktrees/abc/teams/t/w1"_s, u"worker"_s);
    settings->setDisplayName(u"Second"_s, wt2);

    QCoro::waitFor(store->openRepository(repository, true, false));
    EXPECT_EQ(ids(), (QStringList{repository, wt2, wt10}));
    EXPECT_EQ(store->worktrees().at(0).title(), u"Main Session"_s);
    EXPECT_EQ(store->worktrees().at(1).title(), u"Second"_s);
    EXPECT_EQ(store->worktrees().at(2).title(), u"ten"_s);
    EXPECT_EQ(store->allWorktreeBranches(), (QSet<QString>{u"main"_s, u"two"_s, u"ten"_s}));
    EXPECT_EQ(store->workspaceColor(), KestruneWorkspacePalette::defaultPalette().color(repository));
    EXPECT_EQ(host.requests.last(), Request::clear());
    ASSERT_TRUE(settles([&] { return !host.plansKeys.isEmpty(); }));
    EXPECT_EQ(host.plansKeys.first().first,
              AgentWorktreeLayout::repositoryHash(std::nullopt, repository + u"/.git"_s));
    EXPECT_EQ(host.plansKeys.first().second, ids());

    // The persisted order wins over age; the main worktree stays first.
    settings->setWorktreeOrder({wt10, repository}, repository);
    int published = 0;
    QObject::connect(store.get(), &KestruneWorkspaceStore::worktreesChanged, [&] { ++published; });
    QCoro::waitFor(store->refreshWorktreesIfChanged());
    EXPECT_EQ(ids(), (QStringList{repository, wt10, wt2}));
    EXPECT_EQ(published, 1);
    QCoro::waitFor(store->refreshWorktreesIfChanged());
    EXPECT_EQ(published, 1);
    EXPECT_EQ(host.plansKeys.size(), 2); // the cached key again, once per changed list
}

TEST_F(WorkspaceStoreTest, PeriodicListingRunsThroughTheCoordinator)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    GitRefreshCoordinator coordinator;
    QStringList labels;
    store = makeStore([&](QString label, GitRefreshCoordinator::Operation operation) {
        labels.append(label);
        return coordinator.runRemoteOperation(label, std::move(operation));
    });
    QCoro::waitFor(store->openRepository(repository, true, true));
    addWorktree(repository, u"later"_s, u"later"_s);
    host.selected = repository;
    QCoro::waitFor(store->refreshWorktreesIfChanged());
    EXPECT_EQ(labels, QStringList{u"worktreeList"_s});
    EXPECT_EQ(store->worktrees().size(), 2);
    EXPECT_EQ(host.requests.last(), Request::select(repository)); // still listed: kept

    // A repository removed while open: the failure is only logged, the list stays.
    QDir(repository).removeRecursively();
    QCoro::waitFor(store->refreshWorktreesIfChanged());
    EXPECT_EQ(store->worktrees().size(), 2);
    EXPECT_TRUE(host.alerts.isEmpty());
}

TEST_F(WorkspaceStoreTest, PlainFolderIsOneItem)
{
    const QString folder = repositories.path(u"plain"_s);
    QDir().mkpath(folder);
    settings->setDisplayName(u"Notes"_s, folder);
    QCoro::waitFor(store->openRepository(folder, true, false)); // git finds no repository
    ASSERT_EQ(store->worktrees().size(), 1);
    const WorktreeItem item = store->worktrees().first();
    EXPECT_EQ(item.branch, u"No Git repository"_s);
    EXPECT_TRUE(item.isMain);
    EXPECT_FALSE(item.isGitRepository);
    EXPECT_EQ(item.displayName, u"Notes"_s);
    EXPECT_FALSE(store->isGitRepository());
    EXPECT_EQ(host.requests.last(), Request::clear());
}

TEST_F(WorkspaceStoreTest, ToolingIsPublishedIntoTheItems)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    writeFile(repository + u"/App.xcodeproj/project.pbxproj"_s, "x");
    writeFile(repository + u"/project.yml"_s, "name: App\n");
    QCoro::waitFor(store->openRepository(repository, true, false));
    const WorktreeItem item = store->worktrees().first();
    EXPECT_TRUE(item.supportsProjectTools);
    EXPECT_EQ(item.preferredProjectFileURL, repository + u"/App.xcodeproj"_s);
    EXPECT_EQ(item.generatorManifest->url, repository + u"/project.yml"_s);
    EXPECT_TRUE(store->resolvedProjectToolingWorktreeIDs().contains(repository));

    // Two cached requests share one scan; a fresh one supersedes it and only it is applied.
    QDir(repository + u"/App.xcodeproj"_s).removeRecursively();
    int published = 0;
    QObject::connect(store.get(), &KestruneWorkspaceStore::worktreesChanged, [&] { ++published; });
    auto a = store->refreshProjectTooling(repository, false);
    auto b = store->refreshProjectTooling(repository, false);
    auto fresh = store->refreshProjectTooling(repository, true);
    QCoro::waitFor(std::move(a));
    QCoro::waitFor(std::move(b));
    QCoro::waitFor(std::move(fresh));
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(store->worktrees().first().supportsProjectTools);
    EXPECT_TRUE(store->worktrees().first().generatorManifest); // a manifest alone is tooling too
}

// Records the launch tasks the store begins and finishes.
class RecordingLaunchReporter final : public KestruneLaunchReporting
{
public:
    bool acceptsRootTasks() const override { return true; }
    TaskToken beginTask(Stage stage, std::optional<TaskToken>) override
    {
        const TaskToken token = QUuid::createUuid();
        stages.insert(token, stage);
        return token;
    }
    void finishTask(TaskToken token, TaskOutcome outcome) override
    {
        finished.append({stages.value(token), outcome});
    }

    QHash<TaskToken, Stage> stages;
    QList<std::pair<Stage, TaskOutcome>> finished;
};

TEST_F(WorkspaceStoreTest, StaleBackgroundToolingIsDiscarded)
{
    using Stage = KestruneLaunchReporting::Stage;
    using Outcome = KestruneLaunchReporting::TaskOutcome;
    const QString repository = repositories.makeRepository(u"repo"_s);
    const auto reporter = std::make_shared<RecordingLaunchReporter>();
    KestruneWorkspaceStore::Dependencies deps;
    deps.launchReporter = reporter;
    deps.settings = WorkspaceSettings::of(settings);
    deps.gitService = WorkspaceGitService::of(service);
    KestruneWorkspaceStore reporting(std::move(deps));
    QCoro::waitFor(reporting.openRepository(repository, true, false));
    EXPECT_EQ(reporter->finished,
              (QList<std::pair<Stage, Outcome>>{{Stage::repositoryTooling, Outcome::succeeded},
                                                {Stage::repositoryWorktrees, Outcome::succeeded}}));

    // A project appears; a reset while the background scan runs voids its result.
    writeFile(repository + u"/App.xcodeproj/project.pbxproj"_s, "x");
    const QList<Worktree> listed{Worktree{repository, u"main"_s, true}};
    reporting.resolveProjectTooling(listed);
    reporting.resetToolingState();
    ASSERT_TRUE(settles([&] { return reporter->finished.size() == 3; }));
    EXPECT_EQ(reporter->finished.at(2), std::pair(Stage::repositoryTooling, Outcome::cancelled));
    EXPECT_FALSE(reporting.worktrees().first().supportsProjectTools);

    // Undisturbed, the same scan is applied.
    reporting.resolveProjectTooling(listed);
    ASSERT_TRUE(settles([&] { return reporter->finished.size() == 4; }));
    EXPECT_EQ(reporter->finished.at(3), std::pair(Stage::repositoryTooling, Outcome::succeeded));
    EXPECT_TRUE(reporting.worktrees().first().supportsProjectTools);
}

TEST_F(WorkspaceStoreTest, IdentityNames)
{
    const QString repository = repositories.makeRepository(u"MyApp"_s);
    writeFile(repository + u"/Weather.xcworkspace/contents.xcworkspacedata"_s, "x");
    QCoro::waitFor(store->openRepository(repository, true, true));
    ASSERT_TRUE(settles([&] { return store->detectedProjectName().has_value(); }));
    settings->setProjectName(u"MyApp"_s, repository);
    EXPECT_EQ(store->customRepositoryName(), std::nullopt);
    EXPECT_EQ(store->repositoryName(), u"Weather"_s);

    store->setCustomRepositoryName(u"  Forecast \n"_s);
    EXPECT_EQ(settings->projectName(repository), u"Forecast"_s);
    EXPECT_EQ(store->repositoryName(), u"Forecast"_s);
    store->setCustomRepositoryName(u" \n "_s);
    EXPECT_EQ(settings->projectName(repository), std::nullopt);

    host.requests.clear();
    const auto empty = makeStore();
    empty->setCustomRepositoryName(u"Ignored"_s);
    EXPECT_EQ(empty->repositoryName(), std::nullopt);
    EXPECT_EQ(empty->selection(), std::nullopt);
    empty->closeAllSessions(true);
    EXPECT_TRUE(host.requests.isEmpty());
}

TEST_F(WorkspaceStoreTest, BranchCheckCorrectsOnlyTheMainItemAtMostEveryTenSeconds)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    const QString wt = addWorktree(repository, u"wt"_s, u"session"_s);
    QCoro::waitFor(store->openRepository(repository, true, false));
    const QDateTime opened = now;
    ASSERT_TRUE(settles([&] { return !store->isCheckingBranches(); }));
    EXPECT_EQ(store->lastBranchCheckAt(), opened); // the check after the listing

    // Switched outside the application.
    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"-b"_s, u"elsewhere"_s});
    store->checkWorktreeBranches(opened.addSecs(5));
    EXPECT_FALSE(store->isCheckingBranches()); // too soon: nothing is asked
    EXPECT_EQ(store->lastBranchCheckAt(), opened);
    store->checkWorktreeBranches(opened.addSecs(-1));
    EXPECT_FALSE(store->isCheckingBranches());

    store->checkWorktreeBranches(opened.addSecs(10));
    EXPECT_TRUE(store->isCheckingBranches());
    store->checkWorktreeBranches(opened.addSecs(30)); // dropped while one runs
    EXPECT_EQ(store->lastBranchCheckAt(), opened.addSecs(10));
    ASSERT_TRUE(settles([&] { return store->worktrees().first().branch == u"elsewhere"_s; }));
    EXPECT_EQ(ids(), (QStringList{repository, wt}));
    EXPECT_EQ(store->allWorktreeBranches(), (QSet<QString>{u"elsewhere"_s, u"session"_s}));
}

TEST_F(WorkspaceStoreTest, BranchPickersFallBackToGitHubWhenTheFetchFails)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.git(repository, {u"branch"_s, u"Zeta"_s});
    repositories.git(repository, {u"remote"_s, u"add"_s, u"origin"_s, repositories.path(u"gone.git"_s)});
    gitHub->names = QStringList{u"main"_s, u"from-github"_s};
    QCoro::waitFor(store->openRepository(repository, true, true));

    const auto local = QCoro::waitFor(store->fetchBranchData(false));
    EXPECT_EQ(local.branches, (QStringList{u"Zeta"_s, u"main"_s}));
    EXPECT_EQ(local.head, u"main"_s);
    // The remote is no GitHub repository: GitHub is never asked.
    QCoro::waitFor(store->fetchBranchData(true));
    EXPECT_TRUE(gitHub->asked.isEmpty());

    repositories.git(repository, {u"config"_s, u"remote.origin.url"_s, u"https://github.com/acme/app.git"_s});
    // A proxy that refuses at once: the fetch fails without reaching the network.
    repositories.git(repository, {u"config"_s, u"http.proxy"_s, u"http://127.0.0.1:1"_s});
    const auto merged = QCoro::waitFor(store->fetchBranchData(true));
    EXPECT_EQ(merged.branches, (QStringList{u"Zeta"_s, u"from-github"_s, u"main"_s}));
    const qsizetype askedBefore = gitHub->asked.size();
    const auto target = QCoro::waitFor(store->fetchRemoteBranchData());
    EXPECT_EQ(gitHub->asked.size(), askedBefore + 1);
    EXPECT_EQ(target.head, u"main"_s);
    EXPECT_EQ(target.branches, (QStringList{u"from-github"_s, u"main"_s}));
}

TEST(WorkspaceBranchNames, Normalize)
{
    const QList<std::pair<QString, QString>> cases{
        {u"Fix the_Login--page."_s, u"fix.the.login.page"_s},
        {u"Feature/New UI"_s, u"feature/new.ui"_s},
        {u"a#b!c"_s, u"abc"_s},
        {u" -_. "_s, QString()},
        {u"Ünïcödé Straße 2"_s, u"ünïcödé.straße.2"_s},
        {u"../etc"_s, u"/etc"_s},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(KestruneWorkspaceStore::normalizeBranchName(text), expected) << text.toStdString();
}

TEST(WorkspaceSelection, Rules)
{
    using namespace KestruneWorktreeSelectionResolver;
    const QList<Candidate> candidates{{u"/r"_s, true}, {u"/r/a"_s, false}};
    EXPECT_EQ(resolveSelection(u"/r/./a"_s, u"/r"_s, candidates, false), Request::select(u"/r/a"_s));
    EXPECT_EQ(resolveSelection(u"/x"_s, u"/r/a"_s, candidates, false), Request::select(u"/r/a"_s));
    EXPECT_EQ(resolveSelection(std::nullopt, u"/gone"_s, candidates, true), Request::fallback(u"/r"_s));
    EXPECT_EQ(resolveSelection(std::nullopt, std::nullopt, {}, true), Request::clear());
    EXPECT_EQ(selectionAfterClosing(u"/r/a"_s, candidates, {u"/r/a"_s}), u"/r"_s);
    EXPECT_EQ(selectionAfterClosing(u"/r"_s, candidates, {u"/r"_s}), std::nullopt);
    EXPECT_EQ(selectionAfterClosing(u"/r"_s, candidates, {u"/r"_s, u"/r/a"_s}), u"/r/a"_s);
}

TEST(WorkspaceItems, TitlesSidebarAndPalette)
{
    WorktreeItem main{u"/Users/a/wt"_s, u"/Users/a/wt"_s, u"main"_s, true, u"Named"_s};
    EXPECT_EQ(main.title(), u"Main Session"_s);
    EXPECT_EQ(main.accessibilityID(), u"_Users_a_wt"_s);
    WorktreeItem dated = main;
    dated.creationDate = QDateTime::currentDateTimeUtc();
    EXPECT_NE(main, dated);

    EXPECT_TRUE(hidden(u"Loop-abc/run"_s));
    EXPECT_FALSE(hidden(u"loop-/x"_s));
    EXPECT_FALSE(hidden(u"loop-abc/"_s));
    EXPECT_FALSE(hidden(u"loop-abc/run"_s, true));

    const auto &palette = KestruneWorkspacePalette::defaultPalette();
    EXPECT_EQ(palette.color(u"/a"_s), u"accent"_s);
    EXPECT_EQ(palette.color(u"/b"_s), u"statusProgress"_s);
    EXPECT_EQ(palette.color(u"/Users/dev/Projects/Weather"_s), u"statusSuccess"_s);
    EXPECT_EQ(KestruneWorkspacePalette{}.color(u"/a"_s), KestruneWorkspacePalette::transparent());
}

} // namespace
