#include "agent/runtime/agentimportrecords.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrune;

TEST(AgentImportScope, ContainsDirectoriesByWholeComponents)
{
    EXPECT_FALSE(AgentImportScope(QStringLiteral("r"), {}).contains(QStringLiteral("/a")));
    EXPECT_FALSE(
        AgentImportScope(QStringLiteral("r"), {}).mayContainClaudeProject(QStringLiteral("-a")));

    const AgentImportScope everything(QStringLiteral("r"), {QStringLiteral("/")});
    EXPECT_TRUE(everything.contains(QStringLiteral("/any/where")));

    const AgentImportScope scope(QStringLiteral("r"), {QStringLiteral("/a/./b/")});
    EXPECT_EQ(scope.rootPaths, QStringList{QStringLiteral("/a/b")});
    for (const char *inside : {"/a/b", "/a/b/", "/a/b/c", "/a/x/../b/c"})
        EXPECT_TRUE(scope.contains(QString::fromUtf8(inside))) << inside;
    for (const char *outside : {"/a/bc", "/a", "/A/b/c"})
        EXPECT_FALSE(scope.contains(QString::fromUtf8(outside))) << outside;
    EXPECT_EQ(AgentImportScope::components(QStringLiteral("/../a")),
              QStringList{QStringLiteral("a")});
}

TEST(AgentImportScope, KeepsBothSpellingsOfALinkedWorktree)
{
    QTemporaryDir folder;
    const QString real = folder.filePath(QStringLiteral("real"));
    const QString link = folder.filePath(QStringLiteral("link"));
    QDir().mkpath(real);
    QFile::link(real, link);
    const AgentImportScope scope(QStringLiteral("r"), {link});
    EXPECT_EQ(scope.rootPaths.size(), 2);
    EXPECT_TRUE(scope.contains(real + QStringLiteral("/src")));
    EXPECT_TRUE(scope.contains(link + QStringLiteral("/src")));
}

TEST(AgentImportScope, PrefiltersClaudeProjectFolders)
{
    EXPECT_EQ(AgentImportScope::claudeProjectName(QStringLiteral("/Users/me/my.app")),
              QStringLiteral("-Users-me-my-app"));
    EXPECT_EQ(AgentImportScope::claudeProjectName(QStringLiteral("/Users/zo\u00EB")),
              QStringLiteral("-Users-zo-"));
    const AgentImportScope scope(QStringLiteral("r"), {QStringLiteral("/Users/me/proj")});
    EXPECT_TRUE(scope.mayContainClaudeProject(QStringLiteral("-Users-me-proj")));
    EXPECT_TRUE(scope.mayContainClaudeProject(QStringLiteral("-Users-me-proj-sub")));
    EXPECT_TRUE(scope.mayContainClaudeProject(QStringLiteral("-Users-me-proj-other")));
    EXPECT_FALSE(scope.mayContainClaudeProject(QStringLiteral("-Users-me-project")));

    // Long roots are matched by the first 200 characters only, as the tool shortens them.
    const QString exact = u'/' + QString(199, u'a');  // encodes to 200 characters
    const QString longer = u'/' + QString(200, u'a'); // 201
    const QString sharedPrefix = u'-' + QString(199, u'a') + QStringLiteral("zzz");
    EXPECT_FALSE(
        AgentImportScope(QStringLiteral("r"), {exact}).mayContainClaudeProject(sharedPrefix));
    EXPECT_TRUE(
        AgentImportScope(QStringLiteral("r"), {longer}).mayContainClaudeProject(sharedPrefix));
}

TEST(AgentImportRecords, CompletenessErrorsAndModelReconciliation)
{
    using Kind = AgentImportDiagnostic::Kind;
    AgentImportDiscovery discovery;
    EXPECT_TRUE(discovery.isComplete());
    discovery.diagnostics = {
        {Kind::malformedRecord, {}}, {Kind::unsupportedContent, {}}, {Kind::excluded, {}}};
    EXPECT_TRUE(discovery.isComplete());
    discovery.diagnostics.append({Kind::incomplete, QStringLiteral("limit")});
    EXPECT_FALSE(discovery.isComplete());

    using Error = AgentConversationImportError;
    EXPECT_EQ((Error{Error::Kind::tooLarge, QStringLiteral("x"), 5}).errorDescription(),
              QStringLiteral("This conversation exceeds the supported import size."));
    EXPECT_EQ((Error{Error::Kind::timeout, QStringLiteral("x")}).errorDescription(),
              QStringLiteral("The provider timed out. Try again."));
    EXPECT_EQ((Error{Error::Kind::cancelled}).errorDescription(),
              QStringLiteral("Import cancelled."));
    EXPECT_EQ((Error{Error::Kind::busySession, QStringLiteral("Busy now")}).errorDescription(),
              QStringLiteral("Busy now"));
    EXPECT_EQ(fromRawValue<AgentImportArchiveClassification>(u"notApplicable"),
              AgentImportArchiveClassification::notApplicable);
    EXPECT_EQ(fromRawValue<AgentImportArchiveClassification>(u"Archived"), std::nullopt);

    const ModelOption listed{QStringLiteral("m1"), QStringLiteral("Listed"), {}, false};
    const ModelOption stranger{QStringLiteral("m1"), QStringLiteral("Other name"), {}, false};
    const ModelOption foreign{QStringLiteral("x"), {}, {}, false};
    const ModelOption fallback{QStringLiteral("d"), {}, {}, true};
    using AgentModelReconciler::reconciledModel;
    EXPECT_EQ(reconciledModel(stranger, {listed}, fallback), stranger); // the candidate itself
    EXPECT_EQ(reconciledModel(foreign, {}, fallback), foreign);
    EXPECT_EQ(reconciledModel(foreign, {listed}, fallback), fallback);
    EXPECT_EQ(reconciledModel(foreign, {listed}, std::nullopt), std::nullopt);
    EXPECT_EQ(reconciledModel(std::nullopt, {listed}, fallback), fallback);
    EXPECT_TRUE(AgentModelReconciler::modelBelongsToAgent(QStringLiteral("m1"), {listed}));
    EXPECT_FALSE(AgentModelReconciler::modelBelongsToAgent(QStringLiteral("M1"), {listed}));
}
