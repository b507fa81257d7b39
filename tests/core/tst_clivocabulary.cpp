#include "core/buildissuepayload.h"
#include "core/clivocabulary.h"
#include "support/testsupport.h"

#include <algorithm>

using namespace kestrune;

TEST(ProcessStage, TerminalAndIntermediateStages)
{
    EXPECT_EQ(fromRawValue<KestruneProcessStage>(u"SUCCESS"), KestruneProcessStage::success);
    EXPECT_TRUE(KestruneProcessStages::isTerminal(KestruneProcessStage::success));
    EXPECT_EQ(fromRawValue<KestruneProcessStage>(u"success"), std::nullopt);
    EXPECT_EQ(fromRawValue<KestruneProcessStage>(u"Success"), std::nullopt);

    EXPECT_EQ(KestruneProcessStages::fromIntermediateRawValue(u"BUILD_APP"), KestruneProcessStage::buildApp);
    for (const char16_t *raw : {u"FAILED", u"SUCCESS", u"", u"BUILDING", u"build_app"})
        EXPECT_EQ(KestruneProcessStages::fromIntermediateRawValue(raw), std::nullopt);

    const auto &intermediate = KestruneProcessStages::intermediateStages();
    ASSERT_EQ(intermediate.size(), 32u);
    EXPECT_EQ(intermediate.front(), KestruneProcessStage::validateConfiguration);
    EXPECT_EQ(intermediate.back(), KestruneProcessStage::cleanup);
    EXPECT_EQ(std::ranges::count_if(intermediate, KestruneProcessStages::isTerminal), 0);
    EXPECT_EQ(KestruneProcessStages::terminalStages().size(), 2u);
}

TEST(CLIVocabulary, RawValuesAreExact)
{
    EXPECT_EQ(fromRawValue<KestruneJSONEventType>(u"test-started"), std::nullopt);
    EXPECT_EQ(fromRawValue<KestruneJSONEventType>(u"app_stop_all"), KestruneJSONEventType::appStopAll);
    EXPECT_EQ(fromRawValue<KestruneJSONEventType>(u"app_stop"), KestruneJSONEventType::appStop);
    EXPECT_EQ(allCases<KestruneJSONEventType>().size(), 18u);
    EXPECT_EQ(toRawValue(SourceLanguage::objcpp), "objcpp");
    EXPECT_EQ(allCases<LifecycleEvent>().size(), 9u);
    EXPECT_EQ(toRawValue(CLIChangeType::buildCycle), "build_cycle");
    EXPECT_NE(toRawValue(KestruneAnalyticsProduct::desktopApp), "cli");
    EXPECT_EQ(fromRawValue<BuildIssuePayload::Category>(u"xcodebuild"), BuildIssuePayload::Category::xcodebuild);
    EXPECT_EQ(fromRawValue<BuildIssuePayload::Category>(u"Compile"), std::nullopt);
}
