#include "settings/preferencevalues.h"

#include "support/testsupport.h"

using namespace kestrune;

TEST(PreferenceValues, RawTextMustMatchExactly)
{
    EXPECT_EQ(fromRawValue<DefaultChatKind>(u"plan"), DefaultChatKind::plan);
    EXPECT_EQ(fromRawValue<KestruneAppearanceMode>(u"dark"), KestruneAppearanceMode::dark);
    EXPECT_EQ(fromRawValue<KestruneChatFont>(u"dyslexic"), KestruneChatFont::dyslexic);
    EXPECT_EQ(fromRawValue<KestruneLogViewerTheme>(u"system"), KestruneLogViewerTheme::system);

    for (const QString &raw : {QStringLiteral("Plan"), QStringLiteral(" plan"),
                               QStringLiteral("plan "), QString()}) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(fromRawValue<DefaultChatKind>(raw), std::nullopt);
    }
    EXPECT_EQ(fromRawValue<KestruneAppearanceMode>(u"System"), std::nullopt);
    EXPECT_EQ(fromRawValue<KestruneChatFont>(u"SANS"), std::nullopt);
}

TEST(PreferenceValues, CasesKeepTheirOrderAndDefaults)
{
    EXPECT_EQ(allCases<KestruneLogViewerTheme>().front(), KestruneLogViewerTheme::dark);
    EXPECT_EQ(allCases<KestruneAppearanceMode>().front(), KestruneAppearanceMode::system);
    EXPECT_EQ((allCases<DefaultChatKind>()),
              (std::vector{DefaultChatKind::plan, DefaultChatKind::code}));
    EXPECT_EQ(RawValues<DefaultChatKind>::defaultValue, DefaultChatKind::code);
}

TEST(PreferenceValues, ChatFontTexts)
{
    EXPECT_EQ(displayName(KestruneChatFont::dyslexic), QStringLiteral("Dyslexic Friendly"));
    EXPECT_EQ(postScriptName(KestruneChatFont::sans), QString());
    EXPECT_EQ(postScriptName(KestruneChatFont::serif), QStringLiteral("NewYork-Regular"));
    EXPECT_EQ(cssFontFamily(KestruneChatFont::serif),
              QStringLiteral("\"New York\", Georgia, \"Times New Roman\", serif"));
    EXPECT_EQ(cssFontFamily(KestruneChatFont::sans),
              QStringLiteral("-apple-system, BlinkMacSystemFont, \"SF Pro Text\", "
                             "\"Helvetica Neue\", sans-serif"));
}
