#include "settings/preferencevalues.h"

namespace kestrune {

QString displayName(KestruneChatFont font)
{
    switch (font) {
    case KestruneChatFont::sans:
        return QStringLiteral("Sans");
    case KestruneChatFont::serif:
        return QStringLiteral("Serif");
    case KestruneChatFont::dyslexic:
        return QStringLiteral("Dyslexic Friendly");
    }
    return {};
}

QString cssFontFamily(KestruneChatFont font)
{
    switch (font) {
    case KestruneChatFont::sans:
        return QStringLiteral(
            R"(-apple-system, BlinkMacSystemFont, "SF Pro Text", "Helvetica Neue", sans-serif)");
    case KestruneChatFont::serif:
        return QStringLiteral(R"("New York", Georgia, "Times New Roman", serif)");
    case KestruneChatFont::dyslexic:
        return QStringLiteral(R"("OpenDyslexic", sans-serif)");
    }
    return {};
}

QString postScriptName(KestruneChatFont font)
{
    switch (font) {
    case KestruneChatFont::sans:
        return {};
    case KestruneChatFont::serif:
        return QStringLiteral("NewYork-Regular");
    case KestruneChatFont::dyslexic:
        return QStringLiteral("OpenDyslexic");
    }
    return {};
}

} // namespace kestrune
