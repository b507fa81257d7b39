#pragma once

#include "git/gitfixture.h"
#include "support/testsupport.h"

#include "settings/defaultssuite.h"
#include "settings/kestrunesettingsstore.h"
#include "workspace/kestruneworkspacestore.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrune::test {

using namespace Qt::Literals::StringLiterals;

// Whether `condition` holds within a generous limit, running the event loop meanwhile (the
// store's background work hands its results back through it).
inline bool settles(const std::function<bool()> &condition)
{
    for (int waited = 0; waited < 30000; waited += 10) {
        if (condition())
            return true;
        processEventsFor(10);
    }
    return condition();
}

class FakeGitHubRepositories final : public GitHubRepositoryService
{
public:
    QCoro::Task<std::optional<QStringList>> branchNames(QUrl remoteWebURL) override
    {
        asked.append(remoteWebURL);
        co_return std::optional<QStringList>(names); // a copy: QCoro moves from what it returns
    }
    std::optional<QStringList> names;
    QList<QUrl> asked;
};

// What the host saw: selection requests, plans keys and alerts.
struct FakeHost
{
    std::optional<QString> selected;
    QList<KestruneWorktreeSelectionResolver::Request> requests;
    QList<std::pair<QString, QStringList>> plansKeys;
    QList<KestruneErrorAlert> alerts;
};

// A workspace store over real git, a settings store on a temporary suite and a recording host.
class WorkspaceStoreTest : public ::testing::Test, protected ServiceFixture
{
protected:
    WorkspaceStoreTest()
    {
        settings = std::make_shared<KestruneSettingsStore>(
            std::make_shared<DefaultsSuite>(m_settingsFolder.filePath(u"suite.json"_s)), false);
        store = makeStore();
    }

    std::unique_ptr<KestruneWorkspaceStore> makeStore(CoordinatedRemoteOperationRunner runner = {})
    {
        KestruneWorkspaceStore::Dependencies deps;
        deps.settings = WorkspaceSettings::of(settings);
        deps.gitService = WorkspaceGitService::of(service);
        deps.gitHubRepositoryService = gitHub;
        deps.host.selection.selectedWorktreeID = [this](QString) { return host.selected; };
        deps.host.selection.requestSelection = [this](QString, KestruneWorktreeSelectionResolver::Request request) {
            host.requests.append(request);
        };
        deps.host.onPlansProjectKeyResolved = [this](QString key, QStringList ids) {
            host.plansKeys.append({key, ids});
        };
        deps.agentAvailability = [this] { return availability; };
        deps.errorPresenter = [this](const KestruneErrorAlert &alert) { host.alerts.append(alert); };
        deps.runCoordinatedRemoteOperation = std::move(runner);
        auto made = std::make_unique<KestruneWorkspaceStore>(std::move(deps));
        made->setClock([this] { return now; });
        return made;
    }

    QString addWorktree(const QString &repository, const QString &relative, const QString &branch)
    {
        const QString path = repositories.path(relative);
        repositories.git(repository, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, branch, path});
        return path;
    }
    QStringList ids() const
    {
        QStringList listed;
        for (const WorktreeItem &item : store->worktrees())
            listed.append(item.id);
        return listed;
    }

    QTemporaryDir m_settingsFolder;
    std::shared_ptr<KestruneSettingsStore> settings;
    std::shared_ptr<FakeGitHubRepositories> gitHub = std::make_shared<FakeGitHubRepositories>();
    FakeHost host;
    AgentAvailabilitySnapshot availability;
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    std::unique_ptr<KestruneWorkspaceStore> store;
};


} // namespace kestrune::test
