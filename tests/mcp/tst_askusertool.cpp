#include "mcp/askusertool.h"
#include "mcp/mcptoolpromptcatalogprovider.h"

#include "support/testsupport.h"

#include <QCoroTask>
#include <QJsonArray>

using namespace kestrune;
using namespace Qt::StringLiterals;
using Key = MCPToolPromptCatalog::Key;

namespace {

QCoro::Task<MCPToolResult> answered()
{
    co_return MCPToolResult{u"answered"_s, false, std::nullopt};
}

class AskUserToolTest : public ::testing::Test
{
protected:
    MCPToolResult call(const char *argumentsJson, std::optional<QString> session = u"tok"_s)
    {
        const MCPRequest request{session,
                                 MCPValue::fromDictionary(test::jsonObject(argumentsJson))};
        return QCoro::waitFor(m_tool.call(request));
    }

    MCPToolResult refusal(Key key, const QHash<QString, QString> &placeholders = {}) const
    {
        return {m_catalog.text(key, placeholders), true, std::nullopt};
    }

    MCPToolPromptCatalog m_catalog = *MCPToolPromptCatalogProvider::load();
    std::optional<std::pair<std::optional<QString>, QList<MCPQuestion>>> m_asked;
    AskUserTool m_tool{m_catalog,
                       [this](std::optional<QString> session, QList<MCPQuestion> questions) {
                           m_asked = std::pair(session, questions);
                           return answered();
                       }};
};

} // namespace

TEST_F(AskUserToolTest, HandsTrimmedQuestionsInOrderToAsk)
{
    const MCPToolResult result = call(R"({"extra": 1, "questions": [
        {"question": "  Which one? ", "header": " Pick ", "multiSelect": true,
         "options": [{"label": " A ", "description": " first\n"},
                     {"label": "B", "description": "b"}]},
        {"question": "Second?", "options": [{"label": "A", "description": "x"},
                                            {"label": "C", "description": "y"}]}]})",
                                      std::nullopt);
    EXPECT_EQ(result, (MCPToolResult{u"answered"_s, false, std::nullopt}));
    ASSERT_TRUE(m_asked);
    EXPECT_EQ(m_asked->first, std::nullopt);
    EXPECT_EQ(m_asked->second,
              (QList<MCPQuestion>{
                  {u"Which one?"_s, u"Pick"_s, {{u"A"_s, u"first"_s}, {u"B"_s, u"b"_s}}, true},
                  {u"Second?"_s, std::nullopt, {{u"A"_s, u"x"_s}, {u"C"_s, u"y"_s}}, false}}));
}

TEST_F(AskUserToolTest, RefusesBadArgumentsInTheOrderOfTheChecks)
{
    const struct
    {
        const char *arguments;
        MCPToolResult expected;
    } cases[] = {
        {R"({})", refusal(Key::askUserErrorQuestionsRequired)},
        {R"({"questions": "Which?"})", refusal(Key::askUserErrorQuestionsRequired)},
        {R"({"questions": []})", refusal(Key::askUserErrorQuestionRequired)},
        {R"({"questions": ["Which?"]})", refusal(Key::askUserErrorMalformedQuestion)},
        {R"({"questions": [{"question": "Q", "header": "  ", "options": []}]})",
         refusal(Key::askUserErrorMalformedQuestion)},
        {R"({"questions": [{"question": "Q", "multiSelect": "yes", "options": []}]})",
         refusal(Key::askUserErrorMalformedQuestion)},
        {R"({"questions": [{"question": "Q", "options": [{"label": "A", "description": " "}]}]})",
         refusal(Key::askUserErrorMalformedQuestion)},
        {R"({"questions": [{"question": "Q", "options": ["A", "B"]}]})",
         refusal(Key::askUserErrorMalformedQuestion)},
        {R"({"questions": [{"question": " ", "options": []}]})",
         refusal(Key::askUserErrorMalformedQuestion)},
        // A duplicate question is reported before a question with too few options.
        {R"({"questions": [{"question": "Q", "options": []},
                           {"question": " Q ", "options": []}]})",
         refusal(Key::askUserErrorDuplicateQuestion, {{u"question"_s, u"Q"_s}})},
        {R"({"questions": [{"question": "Q", "options": [{"label": "A", "description": "a"}]}]})",
         refusal(Key::askUserErrorTooFewOptions,
                 {{u"minimum"_s, u"2"_s}, {u"question"_s, u"Q"_s}, {u"count"_s, u"1"_s}})},
        {R"({"questions": [{"question": "Q", "options": []}]})",
         refusal(Key::askUserErrorTooFewOptions,
                 {{u"minimum"_s, u"2"_s}, {u"question"_s, u"Q"_s}, {u"count"_s, u"0"_s}})},
        {R"({"questions": [{"question": "Q", "options": [{"label": "A", "description": "a"},
                                                        {"label": " A", "description": "b"}]}]})",
         refusal(Key::askUserErrorDuplicateOption, {{u"question"_s, u"Q"_s}})},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(call(testCase.arguments), testCase.expected) << testCase.arguments;
    EXPECT_FALSE(m_asked);
}

TEST_F(AskUserToolTest, DeclaresItselfWithCatalogTexts)
{
    EXPECT_EQ(m_tool.name(), u"kestrune_ask_user"_s);
    EXPECT_EQ(m_tool.executionBehavior(), MCPToolExecutionBehavior::waitsForUserInput);
    EXPECT_EQ(m_tool.description(), m_catalog[Key::askUserToolDescription]);
    const QJsonObject schema = m_tool.inputSchema().toJson().toObject();
    EXPECT_EQ(schema[u"required"_s], QJsonArray{u"questions"_s});
    const QJsonObject questions = schema[u"properties"_s][u"questions"_s].toObject();
    EXPECT_FALSE(questions.contains(u"minItems"_s));
    EXPECT_EQ(questions[u"description"_s], m_catalog[Key::askUserQuestionsDescription]);
    const QJsonObject question = questions[u"items"_s].toObject();
    EXPECT_EQ(question[u"required"_s], (QJsonArray{u"question"_s, u"options"_s}));
    const QJsonObject options = question[u"properties"_s][u"options"_s].toObject();
    EXPECT_EQ(options[u"minItems"_s], 2);
    EXPECT_EQ(options[u"items"_s][u"properties"_s][u"label"_s].toObject(),
              (QJsonObject{{u"type"_s, u"string"_s},
                           {u"description"_s, m_catalog[Key::askUserOptionLabelDescription]}}));
    EXPECT_EQ(question[u"properties"_s][u"multiSelect"_s][u"type"_s], u"boolean"_s);
}
