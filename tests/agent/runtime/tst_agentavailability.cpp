#include "agent/runtime/agentavailabilitysnapshot.h"
#include "support/testsupport.h"

using namespace kestrune;
using Id = AgentExecutableIdentifier;
using State = AgentAvailabilityState;

static ResolvedAgentExecutable tool(Id id, const char *version)
{
    return {id, QStringLiteral("/bin/tool"), QString::fromUtf8(version), {}};
}

TEST(AgentAvailabilitySnapshot, StartsUncheckedAndMarksChecks)
{
    const AgentAvailabilitySnapshot &unchecked = AgentAvailabilitySnapshot::unchecked();
    EXPECT_EQ(unchecked.generation, 0u);
    EXPECT_EQ(unchecked.states.size(), 5);
    for (const State &state : unchecked.states)
        EXPECT_EQ(state, State::notChecked());

    AgentAvailabilitySnapshot current{
        3,
        {{Id::codex, State::available(tool(Id::codex, "1.0.0"))},
         {Id::grok, State::unavailable(AgentUnavailableReason::notInstalledOrInvalid)},
         {Id::cursor, State::notChecked()}}};
    const AgentAvailabilitySnapshot next =
        current.rechecking({Id::codex, Id::grok, Id::claudeCode}, 4);
    EXPECT_EQ(next.generation, 4u);
    EXPECT_EQ(next.states.value(Id::codex), current.states.value(Id::codex));
    EXPECT_EQ(next.states.value(Id::grok), State::checking());
    EXPECT_EQ(next.states.value(Id::claudeCode), State::checking());
    EXPECT_EQ(next.states.value(Id::cursor), State::notChecked()); // not listed
    EXPECT_EQ(next.resolved(Id::grok), std::nullopt);
    EXPECT_EQ(next.resolved(Id::codex), tool(Id::codex, "1.0.0"));
}

TEST(AgentAvailabilitySnapshot, MergesResultsKeepingToolsWhoseFileRemains)
{
    const AgentAvailabilitySnapshot current{
        7,
        {{Id::codex, State::available(tool(Id::codex, "1.0.0"))},
         {Id::claudeCode, State::available(tool(Id::claudeCode, "2.0.0"))},
         {Id::grok, State::checking()},
         {Id::cursor, State::available(tool(Id::cursor, "3.0.0"))},
         {Id::opencode, State::checking()}}};
    const QHash<Id, AgentExecutableResolution> results{
        {Id::grok, std::unexpected(AgentExecutableResolutionError{Id::grok})},
        {Id::cursor, tool(Id::cursor, "3.1.0")}};
    const auto stillThere = [](const ResolvedAgentExecutable &executable) {
        return executable.provider == Id::codex;
    };
    const AgentAvailabilitySnapshot merged = current.mergingProbeResults(
        {Id::codex, Id::claudeCode, Id::grok, Id::cursor}, results, 8, stillThere);
    const State gone = State::unavailable(AgentUnavailableReason::notInstalledOrInvalid);
    EXPECT_EQ(merged.generation, 8u);
    EXPECT_EQ(merged.states.value(Id::codex), current.states.value(Id::codex));
    EXPECT_EQ(merged.states.value(Id::claudeCode), gone);
    EXPECT_EQ(merged.states.value(Id::grok), gone);
    EXPECT_EQ(merged.resolved(Id::cursor), tool(Id::cursor, "3.1.0"));
    EXPECT_EQ(merged.states.value(Id::opencode), State::checking()); // not listed
}
