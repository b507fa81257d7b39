#include "design/kestrunepalette.h"

namespace kestrune::KestrunePalette::TerminalTheme {

const QString &oneLight()
{
    static const QString theme = QStringLiteral(
        "palette = 0=#172033\n"
        "palette = 1=#D76565\n"
        "palette = 2=#3FA66B\n"
        "palette = 3=#D99A3D\n"
        "palette = 4=#3478BD\n"
        "palette = 5=#695CB6\n"
        "palette = 6=#2698D9\n"
        "palette = 7=#F6F8FC\n"
        "palette = 8=#4C5870\n"
        "palette = 9=#D76565\n"
        "palette = 10=#3FA66B\n"
        "palette = 11=#D99A3D\n"
        "palette = 12=#72ADE3\n"
        "palette = 13=#8E7ED0\n"
        "palette = 14=#22AFC4\n"
        "palette = 15=#FFFFFF\n"
        "background = #F6F8FC\n"
        "foreground = #172033\n"
        "cursor-color = #7A8496\n"
        "cursor-text = #FFFFFF\n"
        "selection-background = #A9B1C0\n"
        "selection-foreground = #172033\n");
    return theme;
}

} // namespace kestrune::KestrunePalette::TerminalTheme
