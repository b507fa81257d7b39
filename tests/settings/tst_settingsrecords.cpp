#include "settings/agentvalidationpreferences.h"
#include "settings/gitcommitidentitypreferences.h"
#include "settings/kestrunewindowtint.h"
#include "settings/lastprojectselection.h"
#include "settings/sessionsimulatorrecord.h"

#include "support/testsupport.h"

using namespace kestrune;
using test::jsonObject;

TEST(KestruneWindowTint, AnyIdentifierIsTheOneTint)
{
    for (const QString &raw : {QStringLiteral("graphite"), QString(), QStringLiteral("kestrune")})
        EXPECT_EQ(kestruneWindowTint(raw), KestruneWindowTint::kestrune);
    EXPECT_EQ(toRawValue(KestruneWindowTint::kestrune), QStringLiteral("kestrune"));
    EXPECT_EQ(displayName(KestruneWindowTint::kestrune), QStringLiteral("Copenhagen"));
    EXPECT_EQ(allCases<KestruneWindowTint>().size(), 1u);
}

TEST(GitCommitIdentityPreferences, DecodesOnlyTwoStrings)
{
    const auto empty = GitCommitIdentityPreferences::fromJson(
        jsonObject(R"({"name": "Ada", "email": ""})"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, (GitCommitIdentityPreferences{QStringLiteral("Ada"), QString()}));
    EXPECT_EQ(empty->toJson(), jsonObject(R"({"name": "Ada", "email": ""})"));

    EXPECT_FALSE(GitCommitIdentityPreferences::fromJson(jsonObject(R"({"name": "Ada"})")));
    EXPECT_FALSE(
        GitCommitIdentityPreferences::fromJson(jsonObject(R"({"name": 1, "email": "a@b"})")));
    EXPECT_EQ(errorDescription(GitCommitIdentityPreferencesError::corruptStoredValue),
              QStringLiteral("The saved Git commit identity could not be read."));
}

TEST(AgentValidationPreferences, PresetsAndMatching)
{
    for (AgentValidationLevel level : allCases<AgentValidationLevel>())
        EXPECT_EQ(AgentValidationPreferences::preset(level).matchingPreset(), level);

    const auto thorough = AgentValidationPreferences::preset(AgentValidationLevel::thorough);
    EXPECT_EQ(thorough.screenRecordings, AgentScreenRecordingPreference::always);
    EXPECT_EQ(thorough.additionalTargets, AgentAdditionalTargetPreference::multipleTargets);
    EXPECT_EQ(AgentValidationPreferences::preset(AgentValidationLevel::balanced).screenRecordings,
              AgentScreenRecordingPreference::never);

    auto custom = AgentValidationPreferences::preset(AgentValidationLevel::lean);
    custom.finalReport = AgentValidationReportDetail::standard;
    EXPECT_EQ(custom.matchingPreset(), std::nullopt);
    EXPECT_EQ(fromRawValue<AgentValidationLevel>(u"Balanced"), std::nullopt);
}

TEST(AgentValidationPreferences, JsonNeedsAllFiveValidKeys)
{
    const auto balanced = AgentValidationPreferences::preset(AgentValidationLevel::balanced);
    EXPECT_EQ(balanced.toJson(), jsonObject(R"({"runtimeChecks": "changedFeatures",
        "screenshots": "whenNecessary", "screenRecordings": "never",
        "additionalTargets": "savedTargetOnly", "finalReport": "standard"})"));
    EXPECT_EQ(AgentValidationPreferences::fromJson(balanced.toJson()), balanced);

    QJsonObject missing = balanced.toJson();
    missing.remove(QStringLiteral("finalReport"));
    EXPECT_FALSE(AgentValidationPreferences::fromJson(missing));
    QJsonObject unknown = balanced.toJson();
    unknown.insert(QStringLiteral("screenshots"), QStringLiteral("sometimes"));
    EXPECT_FALSE(AgentValidationPreferences::fromJson(unknown));
}

TEST(LastProjectSelection, AbsentFieldsAreLeftOut)
{
    LastProjectSelection selection;
    selection.schemeName = QStringLiteral("App");
    EXPECT_EQ(selection.toJson(), jsonObject(R"({"schemeName": "App"})"));
    EXPECT_EQ(LastProjectSelection{}.toJson(), QJsonObject());

    const auto decoded =
        LastProjectSelection::fromJson(jsonObject(R"({"schemeName": "App", "newer": 1,
                                                      "configuration": null})"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, selection);
    EXPECT_FALSE(LastProjectSelection::fromJson(jsonObject(R"({"configuration": 3})")));

    LastProjectSelection other = selection;
    other.destinationCommandValue = QStringLiteral("platform=iOS Simulator,id=X");
    EXPECT_NE(other, selection);
}

TEST(SessionSimulatorRecords, JsonForms)
{
    LastSessionSimulatorSelection created{LastSessionSimulatorSelection::Mode::newSimulator,
                                          std::nullopt, QStringLiteral("iPhone-16"),
                                          QStringLiteral("iOS-18-2"), std::nullopt};
    EXPECT_EQ(created.toJson(), jsonObject(R"({"mode": "new",
        "deviceTypeIdentifier": "iPhone-16", "runtimeIdentifier": "iOS-18-2"})"));
    EXPECT_EQ(LastSessionSimulatorSelection::fromJson(created.toJson()), created);

    const auto existing =
        LastSessionSimulatorSelection::fromJson(jsonObject(R"({"mode": "existing"})"));
    ASSERT_TRUE(existing.has_value());
    EXPECT_EQ(*existing, LastSessionSimulatorSelection{});
    EXPECT_FALSE(LastSessionSimulatorSelection::fromJson(jsonObject(R"({"mode": "Existing"})")));
    EXPECT_FALSE(LastSessionSimulatorSelection::fromJson(jsonObject(R"({})")));

    const SessionSimulatorRecord record{QStringLiteral("UDID-1"), QStringLiteral("iPhone 16")};
    EXPECT_EQ(SessionSimulatorRecord::fromJson(record.toJson()), record);
    EXPECT_FALSE(SessionSimulatorRecord::fromJson(jsonObject(R"({"udid": "UDID-1"})")));
}
