#include "agent/agentfilemutatingtools.h"
#include "agent/sessionstate/agentturnoutcome.h"
#include "support/testsupport.h"

using namespace kestrune;

TEST(TurnOutcomes, FailureParsesExactRawTextOnly)
{
    EXPECT_EQ(fromRawValue<AgentTurnFailure>(QStringLiteral("permissionDenied")),
              AgentTurnFailure::permissionDenied);
    for (const char *text : {"PermissionDenied", "permission_denied", ""})
        EXPECT_FALSE(fromRawValue<AgentTurnFailure>(QString::fromUtf8(text))) << text;

    EXPECT_NE(AgentTurnOutcome::failed(AgentTurnFailure::permissionDenied),
              AgentTurnOutcome::failed(AgentTurnFailure::providerFailed));
    EXPECT_EQ(AgentTurnOutcome::completed(), AgentTurnOutcome::completed());
    EXPECT_NE(AgentTurnOutcome::cancelled(), AgentTurnOutcome::interrupted());
}

TEST(TurnOutcomes, FileMutatingTools)
{
    EXPECT_TRUE(AgentFileMutatingTools::isFileMutating("edit"));
    EXPECT_TRUE(AgentFileMutatingTools::isFileMutating("Edit"));
    for (const char *name : {"EDIT", "eDit", "Read", "Bash"})
        EXPECT_FALSE(AgentFileMutatingTools::isFileMutating(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(AgentFileMutatingTools::changedCode(QStringList{"Read", "apply_patch"}));
    EXPECT_FALSE(AgentFileMutatingTools::changedCode(QStringList{}));
}
