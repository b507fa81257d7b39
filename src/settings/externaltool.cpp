#include "settings/externaltool.h"

#include "settings/appinstallationdetecting.h"

namespace kestrune {

QString displayName(EditorTool tool)
{
    switch (tool) {
    case EditorTool::xcode: return QStringLiteral("Xcode");
    case EditorTool::cursor: return QStringLiteral("Cursor");
    case EditorTool::vscode: return QStringLiteral("VS Code");
    case EditorTool::nova: return QStringLiteral("Nova");
    case EditorTool::zed: return QStringLiteral("Zed");
    }
    return {};
}

QString displayName(TerminalTool tool)
{
    switch (tool) {
    case TerminalTool::ghostty: return QStringLiteral("Ghostty");
    case TerminalTool::iterm: return QStringLiteral("iTerm2");
    case TerminalTool::terminal: return QStringLiteral("Terminal");
    case TerminalTool::warp: return QStringLiteral("Warp");
    }
    return {};
}

QString displayName(DiffTool tool)
{
    switch (tool) {
    case DiffTool::kestrune: return QStringLiteral("Kestrune");
    case DiffTool::fileMerge: return QStringLiteral("FileMerge");
    case DiffTool::kaleidoscope: return QStringLiteral("Kaleidoscope");
    case DiffTool::beyondCompare: return QStringLiteral("Beyond Compare");
    case DiffTool::diffMerge: return QStringLiteral("DiffMerge");
    case DiffTool::meld: return QStringLiteral("Meld");
    case DiffTool::p4merge: return QStringLiteral("P4Merge");
    }
    return {};
}

QString bundleIdentifier(EditorTool tool)
{
    switch (tool) {
    case EditorTool::xcode: return QStringLiteral("com.apple.dt.Xcode");
    case EditorTool::cursor: return QStringLiteral("com.todesktop.230313mzl4w4u92");
    case EditorTool::vscode: return QStringLiteral("com.microsoft.VSCode");
    case EditorTool::nova: return QStringLiteral("com.panic.Nova");
    case EditorTool::zed: return QStringLiteral("dev.zed.Zed");
    }
    return {};
}

QString bundleIdentifier(TerminalTool tool)
{
    switch (tool) {
    case TerminalTool::ghostty: return QStringLiteral("com.mitchellh.ghostty");
    case TerminalTool::iterm: return QStringLiteral("com.googlecode.iterm2");
    case TerminalTool::terminal: return QStringLiteral("com.apple.Terminal");
    case TerminalTool::warp: return QStringLiteral("dev.warp.Warp-Stable");
    }
    return {};
}

QString bundleIdentifier(DiffTool tool)
{
    switch (tool) {
    case DiffTool::kestrune: return {};
    case DiffTool::fileMerge: return QStringLiteral("com.apple.FileMerge");
    case DiffTool::kaleidoscope: return QStringLiteral("app.kaleidoscope.v4");
    case DiffTool::beyondCompare: return QStringLiteral("com.scootersoftware.BeyondCompare");
    case DiffTool::diffMerge: return QStringLiteral("com.sourcegear.DiffMerge");
    case DiffTool::meld: return QStringLiteral("org.gnome.Meld");
    case DiffTool::p4merge: return QStringLiteral("com.perforce.p4merge");
    }
    return {};
}

template<typename Tool>
static std::vector<Tool> installed(const std::vector<Tool> &candidates,
                                   const AppInstallationDetecting &detector)
{
    std::vector<Tool> tools;
    for (Tool tool : candidates) {
        if (detector.isInstalled(bundleIdentifier(tool)))
            tools.push_back(tool);
    }
    return tools;
}

template<>
std::vector<EditorTool> availableTools(const AppInstallationDetecting &detector)
{
    return installed(allCases<EditorTool>(), detector);
}

template<>
std::vector<TerminalTool> availableTools(const AppInstallationDetecting &detector)
{
    return installed(allCases<TerminalTool>(), detector);
}

template<>
std::vector<DiffTool> availableTools(const AppInstallationDetecting &detector)
{
    std::vector<DiffTool> candidates = allCases<DiffTool>();
    candidates.erase(candidates.begin()); // the built-in viewer
    std::vector<DiffTool> tools{DiffTool::kestrune};
    for (DiffTool tool : installed(candidates, detector))
        tools.push_back(tool);
    return tools;
}

} // namespace kestrune
