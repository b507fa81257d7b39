#include "settings/firstrunstate.h"

#include "settings/defaultssuite.h"

namespace kestrune::FirstRunState {

QStringList sharedKeys()
{
    return {Key::onboardingWasShown(),
            Key::commandKCoachWasShown(),
            Key::prAutopilotCoachWasShown(),
            Key::engineeringStandardsCoachWasShown(),
            Key::mailingListCoachWasShown(),
            Key::successfulBuildCount(),
            Key::legacyCommandKCoachCompletedBuildCount(),
            Key::hasSeenCompanionWatchSwitchHint(),
            Key::enabledEngineeringStandardIDs()};
}

QStringList standardSuiteKeys()
{
    return {StandardSuiteKey::hasCompletedFirstAgentTurn(),
            StandardSuiteKey::hasCompletedFirstProjectAction(),
            StandardSuiteKey::analyticsInstalledAt(),
            StandardSuiteKey::firstUseMilestones(),
            StandardSuiteKey::installPredatesTracking()};
}

void reset(DefaultsSuite &shared, DefaultsSuite &standard)
{
    for (const QString &key : sharedKeys())
        shared.remove(key);
    for (const QString &key : standardSuiteKeys())
        standard.remove(key);
}

} // namespace kestrune::FirstRunState
