#include "mcp/mcptoolpromptcatalog.h"
#include "mcp/mcptoolpromptcatalogprovider.h"
#include "mcp/promptplaceholders.h"

#include "support/testsupport.h"

using namespace kestrune;
using namespace Qt::StringLiterals;
using Key = MCPToolPromptCatalog::Key;

namespace {

QHash<QString, QString> shippedValues()
{
    const auto catalog = MCPToolPromptCatalogProvider::load();
    EXPECT_TRUE(catalog.has_value()) << catalog.error().description().toStdString();
    return catalog ? catalog->values() : QHash<QString, QString>{};
}

} // namespace

TEST(MCPToolPromptCatalog, TheShippedTemplateHasEveryKeyWithItsPlaceholders)
{
    const auto catalog = MCPToolPromptCatalogProvider::load();
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(allCases<Key>().size(), 152u);
    EXPECT_EQ(toRawValue(Key::planTLDRDescription), u"plan.tldr.description"_s);
    EXPECT_EQ(fromRawValue<Key>(u"loop.error.invalid_loop_id"), Key::loopErrorInvalidLoopID);
    EXPECT_EQ(fromRawValue<Key>(u"Loop.error.invalid_loop_id"), std::nullopt);
    EXPECT_EQ(MCPToolPromptCatalog::arguments(Key::notifyErrorInvalidArguments),
              (QStringList{u"minimum_length"_s, u"maximum_title_length"_s,
                           u"maximum_text_length"_s}));
    EXPECT_EQ(MCPToolPromptCatalog::arguments(Key::serverInstructions), QStringList{});
    EXPECT_FALSE((*catalog)[Key::serverInstructions].isEmpty());
}

TEST(MCPToolPromptCatalog, ReportsMissingKeysBeforeMissingPlaceholders)
{
    QHash<QString, QString> values = shippedValues();
    values.remove(u"plan.error.markdown_required"_s);
    values[u"ask_user.tool.description"_s] = u" \n\t "_s;
    values[u"ask_user.error.duplicate_question"_s] = u"no placeholder"_s;
    values[u"not.a.key"_s] = u"extra"_s;
    EXPECT_EQ(MCPToolPromptCatalog::fromValues(values),
              std::unexpected(MCPToolPromptCatalogError::missingKeys(
                  {u"ask_user.tool.description"_s, u"plan.error.markdown_required"_s})));
}

TEST(MCPToolPromptCatalog, ListsEachMissingPlaceholderByKeyAndName)
{
    QHash<QString, QString> values = shippedValues();
    values[u"notify.error.invalid_arguments"_s] = u"{minimum_length} {maximum_text_length}"_s;
    values[u"crowd.error.invalid_phase_transition"_s] = u"{next}"_s;
    values[u"not.a.key"_s] = u"extra"_s;
    const auto catalog = MCPToolPromptCatalog::fromValues(values);
    ASSERT_FALSE(catalog.has_value());
    EXPECT_EQ(catalog.error(),
              MCPToolPromptCatalogError::missingPlaceholders(
                  {u"notify.error.invalid_arguments:maximum_title_length"_s,
                   u"crowd.error.invalid_phase_transition:from"_s,
                   u"crowd.error.invalid_phase_transition:to"_s}));
    EXPECT_EQ(catalog.error().description(),
              u"missingPlaceholders([notify.error.invalid_arguments:maximum_title_length, "
              u"crowd.error.invalid_phase_transition:from, "
              u"crowd.error.invalid_phase_transition:to])"_s);

    values[u"notify.error.invalid_arguments"_s] =
        u"{minimum_length} {maximum_title_length} {maximum_text_length}"_s;
    values[u"crowd.error.invalid_phase_transition"_s] = u"{from} {next} {to}"_s;
    EXPECT_TRUE(MCPToolPromptCatalog::fromValues(values).has_value());
}

TEST(MCPToolPromptCatalog, RefusesDocumentsThatAreNoObjectOfStrings)
{
    for (const char *json : {R"([])", R"({"a": 1})", R"({"a": "x",)", ""}) {
        EXPECT_EQ(MCPToolPromptCatalog::fromJsonData(json),
                  std::unexpected(MCPToolPromptCatalogError::invalidJSON()))
            << json;
    }
}

TEST(PromptPlaceholders, FillsKnownNamesOnceAndLeavesTheRest)
{
    const QHash<QString, QString> values{{u"a"_s, u"1"_s}, {u""_s, u"E"_s}, {u"b"_s, u"{a}"_s}};
    const struct
    {
        QString text;
        QString filled;
    } cases[] = {
        {u"x {a} y {unclosed"_s, u"x 1 y {unclosed"_s},
        {u"{b}"_s, u"{a}"_s},         // inserted values are not scanned again
        {u"{}"_s, u"E"_s},            // the empty name
        {u"{x{a}}"_s, u"{x1}"_s},     // an unknown name keeps its brace; the inner one fills
        {u"{missing}"_s, u"{missing}"_s},
        {u""_s, u""_s},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(PromptPlaceholders::fill(testCase.text, values), testCase.filled);
    EXPECT_EQ(PromptPlaceholders::fill(u"{a} {"_s, {}), u"{a} {"_s);
}
