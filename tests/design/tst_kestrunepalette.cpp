#include "design/kestrunepalette.h"
#include "support/testsupport.h"

using namespace kestrune;

TEST(KestrunePalette, OneLightTerminalTheme)
{
    const QString &theme = KestrunePalette::TerminalTheme::oneLight();
    EXPECT_TRUE(theme.endsWith(u"\nselection-foreground = #172033\n"));
    EXPECT_FALSE(theme.endsWith(u"\n\n"));
    const QStringList lines = theme.chopped(1).split(u'\n');
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines.first(), QStringLiteral("palette = 0=#172033"));
    EXPECT_EQ(lines[15], QStringLiteral("palette = 15=#FFFFFF"));
    EXPECT_EQ(lines[16], QStringLiteral("background = #F6F8FC"));
    EXPECT_EQ(&theme, &KestrunePalette::TerminalTheme::oneLight()) << "built once";
}
