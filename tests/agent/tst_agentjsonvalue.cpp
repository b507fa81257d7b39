#include "agent/agentjsonvalue.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

using namespace kestrune;
using Type = AgentJSONValue::Type;

static AgentJSONValue decoded(const char *json)
{
    // Wrapped in an array so scalars parse as documents.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    EXPECT_TRUE(document.isArray()) << json;
    const auto value = AgentJSONValue::fromJson(document.array().at(0));
    EXPECT_TRUE(value.has_value()) << json;
    return value.value_or(AgentJSONValue());
}

static QByteArray encoded(const AgentJSONValue &value)
{
    return QJsonDocument(QJsonArray{value.toJson()}).toJson(QJsonDocument::Compact);
}

TEST(AgentJSONValue, DecodesEachKindByItsJsonType)
{
    struct Case { const char *json; Type type; };
    const Case cases[] = {
        {"true", Type::boolean}, {"1", Type::number},   {"1.0", Type::number}, {"\"1\"", Type::string},
        {"null", Type::null},    {"[]", Type::array},   {"{}", Type::object},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decoded(c.json).type(), c.type) << c.json;
    EXPECT_EQ(decoded("true").boolValue(), true);
    EXPECT_EQ(decoded("1").numberValue(), 1.0);
    EXPECT_EQ(decoded("1"), decoded("1.0"));
    EXPECT_EQ(decoded("\"1\"").stringValue(), "1");
    EXPECT_EQ(decoded("1").stringValue(), std::nullopt);
    EXPECT_EQ(decoded("\"x\"").numberValue(), std::nullopt);
    EXPECT_EQ(decoded("[]").arrayValue(), AgentJSONValue::Array());
}

TEST(AgentJSONValue, UndefinedIsTheOneUnsupportedValue)
{
    const auto result = AgentJSONValue::fromJson(QJsonValue(QJsonValue::Undefined), QStringLiteral("input"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, JsonError::Kind::dataCorrupted);
    EXPECT_EQ(result.error().description(), "input: Unsupported JSON value");
}

TEST(AgentJSONValue, NestedToolInputRoundTripsWithKeysAndOrder)
{
    const QJsonObject input = test::jsonObject(
        R"({"command":"ls -la","timeout":120000,"flags":[true,null,1.5,"x",{"k":[]}],"env":{"B":"2","A":"1"}})");
    const AgentJSONValue::Object object = AgentJSONValue::fromJsonObject(input);
    EXPECT_EQ(object.keys(), QStringList({"command", "env", "flags", "timeout"}));
    const AgentJSONValue::Array flags = object.value("flags").arrayValue().value();
    ASSERT_EQ(flags.size(), 5);
    EXPECT_EQ(flags[1].type(), Type::null);
    EXPECT_EQ(flags[4].objectValue()->value("k").arrayValue(), AgentJSONValue::Array());
    EXPECT_EQ(AgentJSONValue::toJsonObject(object), input);
}

TEST(AgentJSONValue, IntegersBeyondDoublePrecisionStayExact)
{
    const AgentJSONValue big = decoded("9007199254740993");
    EXPECT_EQ(big.integerValue(), 9007199254740993LL);
    EXPECT_EQ(big.numberValue(), 9007199254740992.0); // the double is still what numberValue gives
    EXPECT_EQ(encoded(big), "[9007199254740993]");
    EXPECT_FALSE(big == decoded("9007199254740992"));
    EXPECT_EQ(encoded(decoded("-9223372036854775808")), "[-9223372036854775808]");
    EXPECT_EQ(AgentJSONValue::from(QVariant(qint64(9007199254740993LL))).integerValue(), 9007199254740993LL);
    EXPECT_EQ(AgentJSONValue::integer(9007199254740993LL).toAny(), QVariant(qint64(9007199254740993LL)));

    // Beyond 64 bits only the double is left; fractions have no integer value.
    EXPECT_EQ(decoded("18446744073709551616").integerValue(), std::nullopt);
    EXPECT_EQ(decoded("2.5").integerValue(), std::nullopt);
    EXPECT_EQ(encoded(decoded("2.5")), "[2.5]");
}

TEST(AgentJSONValue, EqualityIsStructural)
{
    const double nan = std::nan("");
    EXPECT_FALSE(AgentJSONValue::number(nan) == AgentJSONValue::number(nan));
    EXPECT_EQ(AgentJSONValue::number(1.0), AgentJSONValue::integer(1));
    EXPECT_FALSE(AgentJSONValue::boolean(true) == AgentJSONValue::integer(1));
    EXPECT_FALSE(decoded("[1,2]") == decoded("[2,1]"));
    EXPECT_EQ(decoded(R"({"a":1,"b":2})"), decoded(R"({"b":2,"a":1})"));
    EXPECT_FALSE(decoded(R"({"a":1})") == decoded(R"({"a":1,"b":null})"));
    EXPECT_EQ(AgentJSONValue(), AgentJSONValue::null());
}

TEST(AgentJSONValue, LooselyTypedConversionTellsBooleansByType)
{
    EXPECT_EQ(AgentJSONValue::from(QVariant(true)).type(), Type::boolean);
    EXPECT_EQ(AgentJSONValue::from(QVariant(1)).type(), Type::number);
    EXPECT_EQ(AgentJSONValue::from(QVariant(1.5f)).numberValue(), 1.5);
    EXPECT_EQ(AgentJSONValue::from(QVariant::fromValue(nullptr)).type(), Type::null);
    EXPECT_EQ(AgentJSONValue::from(QVariant(QStringList{"a", "b"})),
              AgentJSONValue::array({AgentJSONValue::string("a"), AgentJSONValue::string("b")}));
    const QDateTime date(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(AgentJSONValue::from(QVariant(date)).stringValue(), date.toString(Qt::ISODateWithMs));

    // toAny() of null is the null marker, not an absent value, and converts back to null.
    const QVariant marker = AgentJSONValue::null().toAny();
    EXPECT_EQ(marker.typeId(), QMetaType::Nullptr);
    EXPECT_EQ(AgentJSONValue::from(marker).type(), Type::null);

    // The reader's own tree converts both ways without losing keys or order.
    const QVariantMap tree = QJsonDocument::fromJson(R"({"a":[3,true,"x",null],"b":{"c":1.25}})").toVariant().toMap();
    const AgentJSONValue::Object object = AgentJSONValue::fromDictionary(tree);
    EXPECT_EQ(object.value("a").arrayValue()->at(1).type(), Type::boolean);
    EXPECT_EQ(AgentJSONValue::fromDictionary(AgentJSONValue::toDictionary(object)), object);
}
