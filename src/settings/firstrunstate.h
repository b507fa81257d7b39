#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {
class DefaultsSuite;
}

// Every key of the first-run state in one place: what the user has already been shown, the
// successful-build count and the enabled engineering standards (shared settings suite), and the
// first-use milestones and install date kept for analytics (standard defaults).
namespace kestrune::FirstRunState {

namespace Key {
inline QString onboardingWasShown() { return QStringLiteral("kestrune.onboardingWasShown"); }
inline QString commandKCoachWasShown() { return QStringLiteral("kestrune.commandKCoachWasShown"); }
inline QString prAutopilotCoachWasShown()
{
    return QStringLiteral("kestrune.prAutopilotCoachWasShown");
}
inline QString engineeringStandardsCoachWasShown()
{
    return QStringLiteral("kestrune.engineeringStandardsCoachWasShown");
}
inline QString mailingListCoachWasShown()
{
    return QStringLiteral("kestrune.mailingListCoachWasShown");
}
inline QString successfulBuildCount() { return QStringLiteral("kestrune.successfulBuildCount"); }
// Written by earlier versions; read only to seed successfulBuildCount.
inline QString legacyCommandKCoachCompletedBuildCount()
{
    return QStringLiteral("kestrune.commandKCoachCompletedBuildCount");
}
inline QString hasSeenCompanionWatchSwitchHint()
{
    return QStringLiteral("kestrune.hasSeenCompanionWatchSwitchHint");
}
inline QString enabledEngineeringStandardIDs()
{
    return QStringLiteral("kestrune.enabledEngineeringStandardIDs");
}
} // namespace Key

namespace StandardSuiteKey {
inline QString hasCompletedFirstAgentTurn()
{
    return QStringLiteral("com.kestrune.analytics.hasCompletedFirstAgentTurn");
}
inline QString hasCompletedFirstProjectAction()
{
    return QStringLiteral("com.kestrune.analytics.hasCompletedFirstProjectAction");
}
inline QString analyticsInstalledAt()
{
    return QStringLiteral("com.kestrune.analytics.installedAt");
}
inline QString firstUseMilestones()
{
    return QStringLiteral("com.kestrune.analytics.firstUseMilestones");
}
inline QString installPredatesTracking()
{
    return QStringLiteral("com.kestrune.analytics.installPredatesTracking");
}
} // namespace StandardSuiteKey

// The nine shared-suite keys and the five standard-defaults keys, each in the order above.
QStringList sharedKeys();
QStringList standardSuiteKeys();

// Removes every first-run key from both suites; sends no change signal of its own.
void reset(DefaultsSuite &shared, DefaultsSuite &standard);

} // namespace kestrune::FirstRunState
