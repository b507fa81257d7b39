#include "backends/acp/opencodecodemode.h"
#include "mcp/mcpserver.h"
#include "support/testsupport.h"

using namespace kestrune;
using namespace kestrune::OpenCodeCodeMode;

TEST(OpenCodeCodeMode, FindsDotReferencesBeforeBracketReferences)
{
    struct Case
    {
        const char *script;
        QList<ToolReference> references;
    };
    const QList<Case> cases{
        {"await tools.kestrune.kestrune_plan({a: 1})", {{u"kestrune"_qs, u"kestrune_plan"_qs}}},
        {R"(tools['kestrune']["kestrune_notify"]())", {{u"kestrune"_qs, u"kestrune_notify"_qs}}},
        {R"(tools[ "kestrune" ] [ 'x' ])", {{u"kestrune"_qs, u"x"_qs}}},
        {R"(tools["kestrune"].kestrune_notify)", {}},
        {"tools . kestrune . kestrune_plan", {}},
        {"mytools.a.b", {}},
        {R"(tools["a"]["b"]; tools.github.x)", {{u"github"_qs, u"x"_qs}, {u"a"_qs, u"b"_qs}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toolReferences(QString::fromUtf8(c.script)), c.references) << c.script;
}

TEST(OpenCodeCodeMode, TellsDiscoveryFromInvocation)
{
    const auto isTool = [](const QString &name) { return MCPServer::isKestruneToolName(name); };
    struct Case
    {
        const char *script;
        bool discoveryOnly;
    };
    const QList<Case> cases{
        {"await tools.kestrune.kestrune_plan({})", false},
        {R"(search({ namespace: "kestrune", query: "plan" }))", true},
        {R"(search({ query: "kestrune_plan" }))", true},
        {R"(search({ query: "other_tool" }))", false},
        {R"(search({ query: "open plan" }))", false},
        {R"(search({ namespace: "kestrune", filter: { a: 1 } }))", true},
        {"// see tools.github\nsearch({namespace: 'kestrune'})", false},
        {R"(const t = tools["kestrune"]; await t.kestrune_plan())", true},
        {"let x = 1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isDiscoveryOnly(QString::fromUtf8(c.script), isTool), c.discoveryOnly)
            << c.script;

    EXPECT_EQ(lookups(uR"(search({ query: "open plan", namespace: 'k-1' }))"_qs),
              (QList<Lookup>{{std::nullopt, std::nullopt}}));
    EXPECT_EQ(lookups(uR"(search({namespace:"kestrune",query:"plan"}))"_qs),
              (QList<Lookup>{{u"kestrune"_qs, u"plan"_qs}}));
    EXPECT_TRUE(lookupsTargetKestrune({}, isTool));
}
