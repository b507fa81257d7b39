#pragma once

#include "core/rawvalue.h"

#include <QString>

// The closed choices the settings store keeps as their raw text: the chat kind a new
// conversation starts in, the interface appearance, the chat font and the log viewer theme.
namespace kestrune {

enum class DefaultChatKind { plan, code };

template<>
struct RawValues<DefaultChatKind>
{
    using E = DefaultChatKind;
    static constexpr std::array values{std::pair{E::plan, "plan"}, std::pair{E::code, "code"}};
    static constexpr E defaultValue = E::code;
};

enum class KestruneAppearanceMode { system, light, dark };

template<>
struct RawValues<KestruneAppearanceMode>
{
    using E = KestruneAppearanceMode;
    static constexpr std::array values{std::pair{E::system, "system"},
                                       std::pair{E::light, "light"}, std::pair{E::dark, "dark"}};
};

enum class KestruneLogViewerTheme { dark, light, system };

template<>
struct RawValues<KestruneLogViewerTheme>
{
    using E = KestruneLogViewerTheme;
    static constexpr std::array values{std::pair{E::dark, "dark"}, std::pair{E::light, "light"},
                                       std::pair{E::system, "system"}};
};

enum class KestruneChatFont { sans, serif, dyslexic };

template<>
struct RawValues<KestruneChatFont>
{
    using E = KestruneChatFont;
    static constexpr std::array values{std::pair{E::sans, "sans"}, std::pair{E::serif, "serif"},
                                       std::pair{E::dyslexic, "dyslexic"}};
};

// The name shown on the settings page.
QString displayName(KestruneChatFont font);
// The font-family list for text rendered as HTML.
QString cssFontFamily(KestruneChatFont font);
// The font name for native text; empty for `sans`, which stands for the system font.
QString postScriptName(KestruneChatFont font);

} // namespace kestrune
