#include "chat/commitmessagetemplate.h"
#include "chat/promptstore.h"
#include "promptlogcapture.h"
#include "support/testsupport.h"

using namespace kestrune;
using namespace Qt::StringLiterals;

TEST(PromptStore, ParsesFrontMatterAndBody)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList required;
        QString body;
    };
    const Case cases[] = {
        {"required list with an empty piece",
         u"---\nrequired: a, , b\n---\nBody"_s,
         {u"a"_s, u"b"_s},
         u"Body"_s},
        {"required without names", u"---\nrequired:\n---\nBody"_s, {}, u"Body"_s},
        {"required without colon", u"---\nrequired a\n---\nBody"_s, {}, u"Body"_s},
        {"longer key word", u"---\nrequiredVariables: a\n---\nBody"_s, {u"a"_s}, u"Body"_s},
        {"only the first required line counts",
         u"---\nrequired: a\nrequired: b\n---\nBody"_s,
         {u"a"_s},
         u"Body"_s},
        {"order and duplicates kept",
         u"---\ntitle: x\n  required:\tz ,a,z\t\n---\nBody"_s,
         {u"z"_s, u"a"_s, u"z"_s},
         u"Body"_s},
        {"delimiters with spaces and tabs",
         u"--- \u00a0\nrequired: a\n\t---\nBody"_s,
         {u"a"_s},
         u"Body"_s},
        {"four hyphens open nothing",
         u"----\nrequired: a\n---\nBody"_s,
         {},
         u"----\nrequired: a\n---\nBody"_s},
        {"unclosed front matter is all body",
         u"---\nrequired: a\nBody"_s,
         {},
         u"---\nrequired: a\nBody"_s},
        {"a lone delimiter line", u"---"_s, {}, u"---"_s},
        {"body trimmed, inner lines kept",
         u"---\n---\n\n  Line 1\r\n\nLine 2 \n\n"_s,
         {},
         u"Line 1\r\n\nLine 2"_s},
        {"nothing after the closing line", u"---\nrequired: a\n---"_s, {u"a"_s}, QString()},
        {"no front matter", u"\n  Hello {name}\n"_s, {}, u"Hello {name}"_s},
    };
    for (const Case &c : cases) {
        const ParsedPrompt parsed = PromptStore::parse(c.text);
        EXPECT_EQ(parsed.required, c.required) << c.name;
        EXPECT_EQ(parsed.body, c.body) << c.name;
    }
}

TEST(PromptStore, SubstitutesInOnePass)
{
    struct Case
    {
        const char *name;
        QString text;
        PromptVariables variables;
        QString expected;
    };
    const PromptVariables ada{{u"name"_s, u"Ada"_s}};
    const Case cases[] = {
        {"known placeholder", u"Hello {name}"_s, ada, u"Hello Ada"_s},
        {"no variables", u"Hello {name}"_s, {}, u"Hello {name}"_s},
        {"doubled braces", u"{{name}}"_s, ada, u"{{name}}"_s},
        {"doubled braces with the literal name", u"{{name}}"_s, {{u"{name"_s, u"X"_s}}, u"X}"_s},
        {"empty name", u"a{}b"_s, ada, u"a{}b"_s},
        {"empty name given", u"a{}b"_s, {{QString(), u"-"_s}}, u"a-b"_s},
        {"names are not trimmed", u"{ name }"_s, ada, u"{ name }"_s},
        {"unclosed brace", u"a {b"_s, {{u"b"_s, u"x"_s}}, u"a {b"_s},
        {"trailing brace", u"Hello {name} {"_s, ada, u"Hello Ada {"_s},
        {"values are not rescanned",
         u"{a} {b}"_s,
         {{u"a"_s, u"{b}"_s}, {u"b"_s, u"B"_s}},
         u"{b} B"_s},
        {"empty value", u"[{name}]"_s, {{u"name"_s, QString()}}, u"[]"_s},
        {"json passes through", u"{\"key\": {\"inner\": 1}}"_s, ada,
         u"{\"key\": {\"inner\": 1}}"_s},
        {"brace with a combining mark is not a brace",
         u"{\u0301name}"_s,
         {{u"\u0301name"_s, u"X"_s}},
         u"{\u0301name}"_s},
        {"closing brace with a combining mark", u"x {name}\u0301 y"_s, ada, u"x {name}\u0301 y"_s},
        {"later brace after a marked one", u"{\u0301 {name}"_s, ada, u"{\u0301 Ada"_s},
        {"repeated placeholder", u"{name}/{name}"_s, ada, u"Ada/Ada"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromptStore::substitute(c.text, c.variables), c.expected) << c.name;
}

TEST(PromptStore, ChecksRequiredVariables)
{
    const auto missing = PromptStore::renderChecked(u"fixture-required"_s, {{u"name"_s, u"n"_s}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              PromptError::missingVariables(u"fixture-required"_s, {u"alpha"_s, u"zeta"_s}));

    const auto onlyOne = PromptStore::renderChecked(u"fixture-required"_s, {{u"zeta"_s, u"z"_s}});
    ASSERT_FALSE(onlyOne);
    EXPECT_EQ(onlyOne.error().missing, QStringList{u"alpha"_s});

    // An empty value counts as given.
    const auto rendered = PromptStore::renderChecked(
        u"fixture-required"_s, {{u"alpha"_s, QString()}, {u"zeta"_s, u"Z"_s}});
    ASSERT_TRUE(rendered);
    EXPECT_EQ(*rendered, u"Hello  and Z and {name}"_s);
}

TEST(PromptStore, RenderFallsBackAndLogsOnce)
{
    {
        PromptLogCapture log;
        EXPECT_EQ(PromptStore::render(u"fixture-required"_s, {{u"name"_s, u"given"_s}}),
                  u"Hello {alpha} and {zeta} and {name}"_s)
            << "the raw body, not even the given variables substituted";
        EXPECT_EQ(log.entries(),
                  QStringList{u"prompt fixture-required failed to render: missingVariables(prompt: "
                              u"\"fixture-required\", missing: [\"alpha\", \"zeta\"])"_s});
    }
    {
        PromptLogCapture log;
        EXPECT_EQ(PromptStore::render(u"no-such-template"_s), QString());
        EXPECT_EQ(
            log.entries(),
            QStringList{
                u"prompt no-such-template failed to render: notFound(\"no-such-template\")"_s});
    }
    {
        PromptLogCapture log;
        EXPECT_EQ(PromptStore::render(u"fixture-undecodable"_s, {{u"name"_s, u"x"_s}}), QString());
        EXPECT_EQ(log.entries(), QStringList{u"prompt fixture-undecodable failed to render: "
                                             u"decodeFailed(\"fixture-undecodable\")"_s});
    }
    {
        PromptLogCapture log;
        EXPECT_EQ(
            PromptStore::render(u"fixture-required"_s, {{u"alpha"_s, u"A"_s}, {u"zeta"_s, u"Z"_s}}),
            u"Hello A and Z and {name}"_s);
        EXPECT_TRUE(log.entries().isEmpty());
    }
}

TEST(PromptStore, LoadReportsTheTableErrors)
{
    EXPECT_EQ(PromptStore::load(u"no-such-template"_s).error(),
              PromptError::notFound(u"no-such-template"_s));
    EXPECT_EQ(PromptStore::load(u"fixture-undecodable"_s).error(),
              PromptError::decodeFailed(u"fixture-undecodable"_s));
    EXPECT_EQ(PromptStore::load(u"../prompts/fixture-required"_s).error().kind,
              PromptError::Kind::notFound)
        << "names are table keys, not paths";
    const auto loaded = PromptStore::load(u"fixture-required"_s);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->required, (QStringList{u"zeta"_s, u"alpha"_s}));
}

TEST(CommitMessageTemplate, BlankAndEffectiveTexts)
{
    EXPECT_TRUE(CommitMessageTemplate::none().isBlank());

    const CommitMessageTemplate whitespace{u"  "_s, u"\n"_s};
    EXPECT_TRUE(whitespace.isBlank());
    EXPECT_EQ(whitespace.effectiveTitle(), u"[title]"_s);
    EXPECT_EQ(whitespace.effectiveDescription(), u"[description]"_s);

    const CommitMessageTemplate padded{u"  feat: {summary} \n"_s, QString()};
    EXPECT_FALSE(padded.isBlank());
    EXPECT_EQ(padded.effectiveTitle(), u"feat: {summary}"_s);
    EXPECT_EQ(padded.effectiveDescription(), u"[description]"_s);
}
