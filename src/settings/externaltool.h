#pragma once

#include "core/rawvalue.h"

#include <QString>

#include <vector>

// The editors, terminals and diff tools the user can pick, named by their raw text (what the
// settings store keeps), with display names and macOS bundle identifiers.
namespace kestrune {

class AppInstallationDetecting;

enum class EditorTool { xcode, cursor, vscode, nova, zed };
enum class TerminalTool { ghostty, iterm, terminal, warp };
// `kestrune` is the application's own diff viewer: always available, no bundle identifier.
enum class DiffTool { kestrune, fileMerge, kaleidoscope, beyondCompare, diffMerge, meld, p4merge };

template<>
struct RawValues<EditorTool>
{
    using E = EditorTool;
    static constexpr std::array values{std::pair{E::xcode, "xcode"}, std::pair{E::cursor, "cursor"},
                                       std::pair{E::vscode, "vscode"}, std::pair{E::nova, "nova"},
                                       std::pair{E::zed, "zed"}};
};

template<>
struct RawValues<TerminalTool>
{
    using E = TerminalTool;
    static constexpr std::array values{std::pair{E::ghostty, "ghostty"},
                                       std::pair{E::iterm, "iterm"},
                                       std::pair{E::terminal, "terminal"},
                                       std::pair{E::warp, "warp"}};
};

template<>
struct RawValues<DiffTool>
{
    using E = DiffTool;
    static constexpr std::array values{
        std::pair{E::kestrune, "kestrune"},         std::pair{E::fileMerge, "fileMerge"},
        std::pair{E::kaleidoscope, "kaleidoscope"}, std::pair{E::beyondCompare, "beyondCompare"},
        std::pair{E::diffMerge, "diffMerge"},       std::pair{E::meld, "meld"},
        std::pair{E::p4merge, "p4merge"}};
};

QString displayName(EditorTool tool);
QString displayName(TerminalTool tool);
QString displayName(DiffTool tool);
QString bundleIdentifier(EditorTool tool);
QString bundleIdentifier(TerminalTool tool);
QString bundleIdentifier(DiffTool tool);

// The installed tools in table order, asking the detector once per candidate. The diff tools
// always start with `kestrune`, about which the detector is never asked.
template<typename Tool>
std::vector<Tool> availableTools(const AppInstallationDetecting &detector);

template<>
std::vector<EditorTool> availableTools(const AppInstallationDetecting &detector);
template<>
std::vector<TerminalTool> availableTools(const AppInstallationDetecting &detector);
template<>
std::vector<DiffTool> availableTools(const AppInstallationDetecting &detector);

} // namespace kestrune
