#include "support/testsupport.h"

#include "settings/defaultssuite.h"
#include "workspace/worktreeprimaryagent.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::WorktreePrimaryAgents;
using namespace Qt::Literals::StringLiterals;

namespace {

using A = WorktreePrimaryAgent;

AgentAvailabilitySnapshot installed(const QList<AgentExecutableIdentifier> &ids)
{
    AgentAvailabilitySnapshot snapshot;
    for (const AgentExecutableIdentifier id : ids)
        snapshot.states.insert(id, AgentAvailabilityState::available({id, u"/usr/bin/x"_s, u"1.0"_s, {}}));
    return snapshot;
}

TEST(WorktreePrimaryAgent, StartupCommands)
{
    using M = StartupMode;
    struct Case
    {
        A agent;
        M mode;
        bool full;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {A::claudeCode, M::resumePreviousSession, true,
         u"claude --continue --dangerously-skip-permissions || claude --dangerously-skip-permissions"_s},
        {A::codex, M::resumePreviousSession, true,
         u"codex resume --last --dangerously-bypass-approvals-and-sandbox || codex --dangerously-bypass-approvals-and-sandbox"_s},
        {A::opencode, M::resumePreviousSession, true, u"opencode -c --dangerously-skip-permissions"_s},
        {A::grok, M::resumePreviousSession, true, u"grok --continue --always-approve"_s},
        {A::cursor, M::resumePreviousSession, true, u"cursor-agent"_s},
        {A::none, M::resumePreviousSession, true, std::nullopt},
        {A::claudeCode, M::startNewSession, true, u"claude --dangerously-skip-permissions"_s},
        {A::claudeCode, M::startNewSession, false, u"claude"_s},
        {A::codex, M::resumePreviousSession, false, u"codex resume --last || codex"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(startupCommand(c.agent, c.mode, c.full), c.expected) << toRawValue(c.agent).toStdString();
}

TEST(WorktreePrimaryAgent, IdentifiersAndExecutables)
{
    EXPECT_EQ(fromSettingsIdentifier(u"codex"_s), A::codex);
    EXPECT_EQ(fromSettingsIdentifier(u"Codex"_s), A::none);
    EXPECT_EQ(fromSettingsIdentifier(std::nullopt), A::none);
    EXPECT_EQ(fromRawValue<A>(u"Codex"_s), std::nullopt);
    EXPECT_EQ(displayName(A::grok), u"Grok Build"_s);
    EXPECT_EQ(providerCLIIdentifier(A::claudeCode), u"claude"_s);
    EXPECT_EQ(executableDescriptor(A::none), std::nullopt);
    EXPECT_EQ(executableName(A::codex), AgentExecutableRegistry::descriptor(AgentExecutableIdentifier::codex).executableName);
    EXPECT_TRUE(resolvedExecutable(A::codex, installed({AgentExecutableIdentifier::codex})));
    EXPECT_FALSE(resolvedExecutable(A::claudeCode, installed({AgentExecutableIdentifier::codex})));
}

TEST(WorktreePrimaryAgent, Menus)
{
    QTemporaryDir folder;
    const auto defaults = std::make_shared<DefaultsSuite>(folder.filePath(u"flags.json"_s));
    EXPECT_EQ(visibleMenuAgents(installed({}), defaults), QList<A>{A::none});

    const AgentAvailabilitySnapshot all = installed({AgentExecutableIdentifier::cursor, AgentExecutableIdentifier::grok,
                                                     AgentExecutableIdentifier::codex});
    EXPECT_EQ(visibleMenuAgents(all, defaults), (QList<A>{A::none, A::codex, A::cursor, A::grok}));
    defaults->setValue(u"kestrune.featureFlags.cursorIntegration"_s, false);
    defaults->setValue(u"kestrune.featureFlags.grokIntegration"_s, true);
    EXPECT_EQ(visibleMenuAgents(all, defaults), (QList<A>{A::none, A::codex, A::grok}));

    EXPECT_EQ(enabledMenuAgents(all, QSet<QString>{}, defaults), QList<A>{A::none});
    EXPECT_EQ(enabledMenuAgents(all, QSet<QString>{u"grok"_s}, defaults), (QList<A>{A::none, A::grok}));
    EXPECT_EQ(enabledMenuAgents(all, std::nullopt, defaults), (QList<A>{A::none, A::codex, A::grok}));

    setAvailableMenuAgentsOverrideForTesting(QList<A>{A::opencode});
    EXPECT_EQ(visibleMenuAgents(installed({}), defaults), QList<A>{A::opencode});
    setAvailableMenuAgentsOverrideForTesting(std::nullopt);
}

TEST(WorktreePrimaryAgent, CatalogDefaultAndMigration)
{
    EXPECT_EQ(catalogDefaultAgent({A::none}, std::nullopt), A::none);
    EXPECT_EQ(catalogDefaultAgent({}, std::nullopt), A::none);
    EXPECT_EQ(catalogDefaultAgent({A::none, A::claudeCode, A::codex}, std::nullopt), A::claudeCode);

    ModelCatalog catalog;
    ModelCatalog::Provider noDefaults;
    noDefaults.cli = u"claude"_s;
    ModelCatalog::Provider codex;
    codex.cli = u"codex"_s;
    codex.agentDefaults = ModelCatalog::Provider::AgentDefaults{};
    catalog.providers = {noDefaults, codex};
    EXPECT_EQ(catalogDefaultAgent({A::none, A::claudeCode, A::codex}, catalog), A::codex);

    const auto [enabled, migrated] =
        migratedEnabledIdentifiers({u"codex"_s}, {A::none, A::claudeCode, A::codex}, {});
    EXPECT_EQ(enabled, (QSet<QString>{u"codex"_s, u"claudeCode"_s}));
    EXPECT_EQ(migrated, QSet<QString>{u"claudeCode"_s});
    // Switched off after its migration: stays off.
    const auto [again, none] =
        migratedEnabledIdentifiers({u"codex"_s}, {A::none, A::claudeCode, A::codex}, {u"claudeCode"_s});
    EXPECT_EQ(again, QSet<QString>{u"codex"_s});
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
