#include "support/testsupport.h"

#include "workspace/kestruneprojecttooling.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A folder tree made of the given relative paths; a path ending in "/" is a folder, one
// ending in ".xcodeproj" or ".xcworkspace" a project bundle.
class ToolingTree
{
public:
    explicit ToolingTree(const QStringList &entries)
    {
        for (const QString &entry : entries)
            add(entry);
    }
    void add(const QString &entry) const
    {
        const QString path = m_root.filePath(entry);
        if (entry.endsWith(u'/') || entry.endsWith(u".xcodeproj"_s, Qt::CaseInsensitive)
            || entry.endsWith(u".xcworkspace"_s)) {
            QDir().mkpath(path);
            writeFile(path + u"/contents.xcworkspacedata"_s, "x"); // a bundle's inside
        } else {
            writeFile(path, "x");
        }
    }
    QString root() const { return m_root.path(); }
    QString path(const QString &relative) const { return m_root.filePath(relative); }

private:
    QTemporaryDir m_root;
};

std::optional<QString> preferred(const ToolingTree &tree)
{
    return KestruneProjectTooling::detectPreferredProjectFile(tree.root());
}

TEST(ProjectTooling, PreferredProjectFile)
{
    struct Case
    {
        const char *name;
        QStringList entries;
        std::optional<QString> expected;
    };
    const QString deep8 = u"a/b/c/d/e/f/g/"_s;
    const QList<Case> cases{
        {"workspace beats project", {u"App.xcodeproj"_s, u"App.xcworkspace"_s}, u"App.xcworkspace"_s},
        {"shallower project beats workspace", {u"App.xcodeproj"_s, u"sub/App.xcworkspace"_s}, u"App.xcodeproj"_s},
        {"smaller path wins", {u"b/Zed.xcodeproj"_s, u"a/Zed.xcodeproj"_s}, u"a/Zed.xcodeproj"_s},
        {"capital extension", {u"App.XCODEPROJ"_s}, u"App.XCODEPROJ"_s},
        {"eight levels down", {deep8 + u"Deep.xcodeproj"_s}, deep8 + u"Deep.xcodeproj"_s},
        {"nine levels down", {deep8 + u"h/Deep.xcodeproj"_s}, std::nullopt},
        {"ignored and hidden folders",
         {u"build/A.xcodeproj"_s, u"DerivedData/A.xcodeproj"_s, u"node_modules/A.xcodeproj"_s,
          u".build/A.xcodeproj"_s, u".swiftpm/A.xcodeproj"_s, u".git/A.xcodeproj"_s,
          u".hidden/A.xcodeproj"_s, u"Build/ok/B.xcodeproj"_s},
         u"Build/ok/B.xcodeproj"_s},
        {"nothing inside a bundle", {u"Outer.xcworkspace/"_s, u"Outer.xcworkspace/Inner.xcodeproj"_s}, u"Outer.xcworkspace"_s},
        {"no project", {u"Package.swift"_s, u"Sources/main.swift"_s}, std::nullopt},
    };
    for (const Case &c : cases) {
        const ToolingTree tree(c.entries);
        const std::optional<QString> expected =
            c.expected ? std::optional(tree.path(*c.expected)) : std::nullopt;
        EXPECT_EQ(preferred(tree), expected) << c.name;
    }
}

TEST(ProjectTooling, LinksAreNeverFollowed)
{
    const ToolingTree tree({u"real/App.xcodeproj"_s, u"other/"_s});
    // The only project is reached through a link; a loop leads back to the root.
    QFile::link(tree.path(u"real"_s), tree.path(u"other/linked"_s));
    QFile::link(tree.root(), tree.path(u"other/loop"_s));
    QFile::link(tree.path(u"real/App.xcodeproj"_s), tree.path(u"Linked.xcodeproj"_s));
    EXPECT_EQ(preferred(tree), tree.path(u"real/App.xcodeproj"_s));

    QDir(tree.path(u"real"_s)).removeRecursively();
    EXPECT_EQ(preferred(tree), std::nullopt);
}

TEST(ProjectTooling, GeneratorManifests)
{
    const auto manifest = [](const ToolingTree &tree) {
        const auto found = ProjectGenerator::detectManifest(tree.root(), false);
        return found ? std::optional(found->url) : std::nullopt;
    };
    {
        const ToolingTree tree({u"project.yml"_s, u"app/project.yaml"_s, u"app/App.xcodeproj"_s});
        EXPECT_EQ(manifest(tree), tree.path(u"project.yml"_s)); // depth comes first
        EXPECT_EQ(ProjectGenerator::detectManifest(tree.root(), true), std::nullopt);
    }
    {
        const ToolingTree tree({u"a/project.yml"_s, u"b/project.yml"_s, u"b/App.xcodeproj"_s});
        EXPECT_EQ(manifest(tree), tree.path(u"b/project.yml"_s)); // beside the project
    }
    {
        const ToolingTree tree({u"project.yml"_s, u"project.yaml"_s, u"Project.yml"_s});
        EXPECT_EQ(manifest(tree), tree.path(u"project.yaml"_s));
        const auto found = ProjectGenerator::detectManifest(tree.root(), false);
        EXPECT_EQ(found->workingDirectory(), tree.root());
        EXPECT_EQ(found->kind, ProjectGenerator::Kind::xcodegen);
    }
    {
        const ToolingTree tree({u"Project.yml"_s});
        EXPECT_EQ(manifest(tree), std::nullopt);
    }
}

TEST(ProjectTooling, AppleProjects)
{
    const ToolingTree package({u"Package.swift"_s});
    EXPECT_TRUE(KestruneProjectTooling::isAppleProject(package.root()));
    EXPECT_FALSE(KestruneProjectTooling::supportsProjectTools(package.root()));

    const ToolingTree manifestOnly({u"project.yml"_s});
    EXPECT_TRUE(KestruneProjectTooling::isAppleProject(manifestOnly.root()));
    EXPECT_FALSE(KestruneProjectTooling::supportsProjectTools(manifestOnly.root()));

    const ToolingTree plain({u"README.md"_s});
    EXPECT_FALSE(KestruneProjectTooling::isAppleProject(plain.root()));
    EXPECT_FALSE(KestruneProjectTooling::isAppleProject(plain.path(u"missing"_s)));
}

} // namespace
