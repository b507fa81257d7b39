#include "mcp/mcptool.h"
#include "mcp/mcpvalue.h"

#include "support/testsupport.h"

#include <QJsonDocument>

#include <cmath>

using namespace kestrune;
using namespace Qt::StringLiterals;

namespace {

MCPValue parsed(const char *json)
{
    return MCPValue::object(MCPValue::fromDictionary(test::jsonObject(json)));
}

} // namespace

TEST(MCPValue, KeepsBooleansApartFromNumbersAndTurnsNullAndUndefinedIntoNull)
{
    const MCPValue value =
        parsed(R"({"t": true, "one": 1, "n": null, "list": [false, 2.5, "x"]})");
    const MCPValue::Object &object = *value.objectValue();
    EXPECT_EQ(object.value(u"t"_s), MCPValue::boolean(true));
    EXPECT_EQ(object.value(u"one"_s), MCPValue::number(1.0));
    EXPECT_NE(object.value(u"t"_s), object.value(u"one"_s));
    EXPECT_EQ(object.value(u"n"_s), MCPValue::null());
    EXPECT_EQ(object.value(u"list"_s),
              MCPValue::array({MCPValue::boolean(false), MCPValue::number(2.5),
                               MCPValue::string(u"x"_s)}));
    EXPECT_EQ(MCPValue::from(QJsonValue(QJsonValue::Undefined)), MCPValue::null());
}

TEST(MCPValue, AccessorsAnswerOnlyForTheirOwnCase)
{
    EXPECT_EQ(MCPValue::number(3).stringValue(), std::nullopt);
    EXPECT_EQ(MCPValue::boolean(true).numberValue(), std::nullopt);
    EXPECT_EQ(MCPValue::string(u"a"_s).boolValue(), std::nullopt);
    EXPECT_EQ(MCPValue::number(3).numberValue(), 3.0);
    EXPECT_EQ(MCPValue::string(u"a"_s).arrayValue(), nullptr);
}

TEST(MCPValue, EqualityFollowsJsonNotInsertionOrder)
{
    MCPValue::Object first;
    first.insert(u"a"_s, MCPValue::number(1));
    first.insert(u"b"_s, MCPValue::string(u"x"_s));
    MCPValue::Object second;
    second.insert(u"b"_s, MCPValue::string(u"x"_s));
    second.insert(u"a"_s, MCPValue::number(1));
    EXPECT_EQ(MCPValue::object(first), MCPValue::object(second));
    EXPECT_NE(MCPValue::number(std::nan("")), MCPValue::number(std::nan("")));
    EXPECT_NE(MCPValue::array({MCPValue::number(1)}),
              MCPValue::array({MCPValue::number(1), MCPValue::number(1)}));
}

TEST(MCPValue, WritesIntegralNumbersWithoutAFractionAndRoundTrips)
{
    const MCPValue value = parsed(R"({"min": 1000, "f": 0.5, "s": "a/b", "n": null, "o": {}})");
    const QByteArray written =
        QJsonDocument(MCPValue::toJsonObject(*value.objectValue())).toJson(QJsonDocument::Compact);
    EXPECT_EQ(written, R"({"f":0.5,"min":1000,"n":null,"o":{},"s":"a/b"})");
    EXPECT_EQ(parsed(written.constData()), value);
}

TEST(MCPToolResult, WireFormHasStructuredContentOnlyWhenGiven)
{
    const MCPValue::Object plain = MCPToolResult{u"done"_s, true, std::nullopt}.toResultObject();
    EXPECT_EQ(plain.keys(), (QStringList{u"content"_s, u"isError"_s}));
    EXPECT_EQ(MCPValue::object(plain), parsed(R"({"content":[{"type":"text","text":"done"}],
                                                 "isError":true})"));

    const MCPValue structured = parsed(R"({"status": "ok"})");
    const MCPValue::Object withContent =
        MCPToolResult{u"x"_s, false, structured}.toResultObject();
    EXPECT_EQ(withContent.value(u"structuredContent"_s), structured);
}
