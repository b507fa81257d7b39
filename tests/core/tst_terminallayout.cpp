#include "core/splitlayout.h"
#include "core/terminalsnapshot.h"
#include "core/worktree.h"

#include "support/testsupport.h"

using namespace kestrune;
using test::jsonObject;

using Node = SplitLayout::Node;
using Role = SplitLayout::Role;

static Node leaf(Role role)
{
    return Node{SplitLayout::Leaf{role}};
}

TEST(SplitLayout, EncodesNodesAsTaggedObjects)
{
    const SplitLayout layout{Node{SplitLayout::Split(TerminalSplitAxis::vertical, 0.5,
                                                     leaf(Role::primary), leaf(Role::shell))}};
    EXPECT_EQ(layout.toJson(), jsonObject(R"({"root": {"split": {"_0": {
        "direction": "vertical", "ratio": 0.5,
        "left": {"leaf": {"_0": {"role": "primary"}}},
        "right": {"leaf": {"_0": {"role": "shell"}}}}}}})"));
}

TEST(SplitLayout, ThreeLevelTreeRoundTrips)
{
    const Node inner{SplitLayout::Split(TerminalSplitAxis::horizontal, -0.25, leaf(Role::shell),
                                        leaf(Role::shell))};
    const Node middle{SplitLayout::Split(TerminalSplitAxis::vertical, 1.5, inner,
                                         leaf(Role::primary))};
    const SplitLayout layout{Node{SplitLayout::Split(TerminalSplitAxis::horizontal, 0.3,
                                                     leaf(Role::primary), middle)}};

    const JsonResult<SplitLayout> decoded = SplitLayout::fromJson(layout.toJson());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    EXPECT_EQ(*decoded, layout);

    // Ratios outside 0...1 are kept as they are; a different leaf makes the trees differ.
    const auto &split = std::get<SplitLayout::Split>(decoded->root.value);
    EXPECT_EQ(std::get<SplitLayout::Split>(split.right().value).ratio(), 1.5);
    const SplitLayout other{Node{SplitLayout::Split(TerminalSplitAxis::horizontal, 0.3,
                                                    leaf(Role::shell), middle)}};
    EXPECT_NE(other, layout);
}

TEST(SplitLayout, NodeNeedsExactlyOneRecognisedKey)
{
    const JsonResult<Node> both = Node::fromJson(jsonObject(
        R"({"leaf": {"_0": {"role": "shell"}}, "split": {"_0": {}}})"));
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error().kind, JsonError::Kind::typeMismatch);
    EXPECT_EQ(both.error().message, QStringLiteral("Invalid number of keys found, expected one."));

    const JsonResult<Node> neither = Node::fromJson(jsonObject(R"({"pane": {}})"));
    ASSERT_FALSE(neither.has_value());
    EXPECT_EQ(neither.error().message,
              QStringLiteral("Invalid number of keys found, expected one."));

    const JsonResult<Node> extra =
        Node::fromJson(jsonObject(R"({"leaf": {"_0": {"role": "shell"}}, "note": 1})"));
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(*extra, leaf(Role::shell));
}

TEST(SplitLayout, MalformedDocumentsFail)
{
    const char *cases[] = {
        R"({"root": {"leaf": {"role": "shell"}}})",                     // no "_0" wrapper
        R"({"root": {"leaf": {"_0": {"role": "Shell"}}}})",             // letter case
        R"({"root": {"split": {"_0": {"direction": "diagonal", "ratio": 0.5,
            "left": {"leaf": {"_0": {"role": "shell"}}},
            "right": {"leaf": {"_0": {"role": "shell"}}}}}}})",
        R"({"root": {"split": {"_0": {"direction": "vertical",
            "left": {"leaf": {"_0": {"role": "shell"}}},
            "right": {"leaf": {"_0": {"role": "shell"}}}}}}})",        // no ratio
        R"({"root": {"split": {"_0": {"direction": "vertical", "ratio": 0.5,
            "left": {"leaf": {"_0": {"role": "shell"}}},
            "right": {"leaf": {}}}}}})",                               // nested failure
        R"({"root": {"split": {}}})",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(SplitLayout::fromJson(jsonObject(json)).has_value());
    }
}

TEST(TerminalSnapshot, RoundTripsAndRequiresEveryKey)
{
    const TerminalSnapshot snapshot{
        QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC),
        {{QStringLiteral("/repo"), QStringLiteral("$ ls\nREADME")},
         {QStringLiteral("/tmp"), QString()}}};
    const JsonResult<TerminalSnapshot> decoded = TerminalSnapshot::fromJson(snapshot.toJson());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, snapshot);

    EXPECT_FALSE(TerminalSnapshot::fromJson(jsonObject(
        R"({"capturedAt": "2026-03-04T05:06:07Z", "surfaces": [{"workingDirectory": "/"}]})"))
                     .has_value());
    EXPECT_FALSE(TerminalSnapshot::fromJson(jsonObject(R"({"surfaces": []})")).has_value());
}

TEST(Worktree, IdentityResolvesDotSegmentsButEqualityDoesNot)
{
    const Worktree plain{QStringLiteral("/repo/wt"), QStringLiteral("main"), false};
    const Worktree dotted{QStringLiteral("/repo/x/../wt"), QStringLiteral("main"), false};
    EXPECT_EQ(plain.id(), QStringLiteral("/repo/wt"));
    EXPECT_EQ(dotted.id(), plain.id());
    EXPECT_NE(dotted, plain);
    EXPECT_EQ((Worktree{QStringLiteral("/repo/./a b#1"), QString(), true}).id(),
              QStringLiteral("/repo/a b#1"));
}
