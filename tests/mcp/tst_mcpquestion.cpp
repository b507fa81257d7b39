#include "mcp/mcpquestion.h"
#include "support/testsupport.h"

using namespace kestrune;

TEST(MCPQuestion, BecomesAStructuredQuestionFieldForField)
{
    const MCPQuestion question{"Which database?", "Storage", {{"SQLite", "Local file"}, {"Postgres", "Server"}}, true};
    const AgentStreamEvent::StructuredQuestion expected{
        "Which database?", "Storage", {{"SQLite", "Local file"}, {"Postgres", "Server"}}, true};
    EXPECT_EQ(question.structuredQuestion(), expected);
    EXPECT_EQ(question.structuredQuestion().id(), "Which database?");
    EXPECT_EQ(question.structuredQuestion().options[1].id(), "Postgres");

    MCPQuestion single = question;
    single.multiSelect = false;
    single.header.reset();
    EXPECT_FALSE(single == question);
    EXPECT_EQ(single.structuredQuestion().header, std::nullopt);
    EXPECT_FALSE(single.structuredQuestion().multiSelect);
}
