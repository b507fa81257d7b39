#include "settings/desktopappdetector.h"
#include "settings/externaltool.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrune;

// Reports installed whatever is in its set, and records what it was asked.
class FakeDetector : public AppInstallationDetecting
{
public:
    explicit FakeDetector(bool everything)
        : m_everything(everything)
    {}
    bool isInstalled(const QString &bundleIdentifier) const override
    {
        asked.append(bundleIdentifier);
        return m_everything;
    }
    mutable QStringList asked;

private:
    bool m_everything;
};

TEST(ExternalTools, NothingInstalledLeavesTheBuiltInDiffViewer)
{
    const FakeDetector nothing(false);
    EXPECT_TRUE(availableTools<EditorTool>(nothing).empty());
    EXPECT_TRUE(availableTools<TerminalTool>(nothing).empty());
    EXPECT_EQ(availableTools<DiffTool>(nothing), std::vector{DiffTool::kestrune});
    EXPECT_FALSE(nothing.asked.contains(QString()));
    EXPECT_TRUE(nothing.asked.contains(QStringLiteral("com.todesktop.230313mzl4w4u92")));
    EXPECT_TRUE(nothing.asked.contains(QStringLiteral("dev.warp.Warp-Stable")));
}

TEST(ExternalTools, EverythingInstalledKeepsTableOrder)
{
    const FakeDetector everything(true);
    EXPECT_EQ(availableTools<EditorTool>(everything), allCases<EditorTool>());
    EXPECT_EQ(availableTools<TerminalTool>(everything), allCases<TerminalTool>());
    EXPECT_EQ(availableTools<DiffTool>(everything), allCases<DiffTool>());
    EXPECT_EQ(everything.asked.size(), 5 + 4 + 6); // once per candidate
}

TEST(ExternalTools, NamesAndStrictRawValues)
{
    EXPECT_EQ(toRawValue(TerminalTool::iterm), QStringLiteral("iterm"));
    EXPECT_EQ(displayName(TerminalTool::iterm), QStringLiteral("iTerm2"));
    EXPECT_EQ(fromRawValue<DiffTool>(u"beyondCompare"), DiffTool::beyondCompare);
    EXPECT_EQ(fromRawValue<DiffTool>(u"beyond-compare"), std::nullopt);
    EXPECT_EQ(fromRawValue<DiffTool>(u"BeyondCompare"), std::nullopt);
}

TEST(DesktopAppDetector, FindsDesktopEntriesAndExecutables)
{
    // XDG_DATA_HOME is the test's own temporary folder.
    test::writeFile(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/org.gnome.Meld.desktop",
                    "[Desktop Entry]\nType=Application\nName=Meld\nExec=meld\n");
    QTemporaryDir bin;
    const QString zed = bin.filePath(QStringLiteral("zeditor"));
    test::writeFile(zed, "#!/bin/sh\n");
    QFile::setPermissions(zed, QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8());

    const DesktopAppDetector detector;
    EXPECT_TRUE(detector.isInstalled(QStringLiteral("org.gnome.Meld")));
    EXPECT_TRUE(detector.isInstalled(QStringLiteral("dev.zed.Zed")));
    EXPECT_FALSE(detector.isInstalled(QStringLiteral("com.microsoft.VSCode")));
    EXPECT_FALSE(detector.isInstalled(QStringLiteral("com.apple.dt.Xcode"))); // macOS only
    EXPECT_FALSE(detector.isInstalled(QString()));
    qputenv("PATH", oldPath);
}
