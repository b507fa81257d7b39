#include "chat/commitmessageparsing.h"
#include "support/testsupport.h"

using namespace kestrune;
using namespace Qt::StringLiterals;

TEST(CommitMessageParsing, ParsesJsonOrLines)
{
    struct Case
    {
        const char *name;
        QString response;
        ParsedCommitMessage expected;
    };
    const Case cases[] = {
        {"sentence then object",
         u"Here it is:\n{\"title\": \" Fix crash \", \"description\": \"Why.\"}"_s,
         {u" Fix crash "_s, u"Why."_s}},
        {"object without description", u"{\"title\": \"Fix\"}"_s, {u"Fix"_s, QString()}},
        {"description of another type",
         u"{\"title\": \"Fix\", \"description\": 3}"_s,
         {u"Fix"_s, QString()}},
        {"empty title falls back to lines",
         u"{\"title\": \"\", \"description\": \"d\"}"_s,
         {u"{\"title\": \"\", \"description\": \"d\"}"_s, QString()}},
        {"numeric title falls back to lines",
         u"{\"title\": 1}"_s,
         {u"{\"title\": 1}"_s, QString()}},
        {"closing brace before the first opening",
         u"} and {\nsecond"_s,
         {u"} and {"_s, u"second"_s}},
        {"not json between braces", u"Title {x}\n  body  "_s, {u"Title {x}"_s, u"body"_s}},
        {"blank lines dropped",
         u"Add tests\n\n  First reason \n\nSecond reason\n"_s,
         {u"Add tests"_s, u"First reason\nSecond reason"_s}},
        {"carriage returns trimmed", u"Title\r\nBody\r\n"_s, {u"Title"_s, u"Body"_s}},
        {"only whitespace", u" \n\t "_s, {u" \n\t "_s, QString()}},
        {"empty", QString(), {QString(), QString()}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CommitMessageParsing::parseResponse(c.response), c.expected) << c.name;
}
