#include "agent/agentjsonvalue.h"

#include <QJsonArray>
#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {

AgentJSONValue AgentJSONValue::string(QString text)
{
    return AgentJSONValue(Storage(std::move(text)));
}

AgentJSONValue AgentJSONValue::number(double value)
{
    return AgentJSONValue(Storage(Number{value, std::nullopt}));
}

AgentJSONValue AgentJSONValue::integer(qint64 value)
{
    return AgentJSONValue(Storage(Number{double(value), value}));
}

AgentJSONValue AgentJSONValue::boolean(bool value)
{
    return AgentJSONValue(Storage(value));
}

AgentJSONValue AgentJSONValue::array(Array elements)
{
    return AgentJSONValue(Storage(std::move(elements)));
}

AgentJSONValue AgentJSONValue::object(Object members)
{
    return AgentJSONValue(Storage(std::move(members)));
}

AgentJSONValue::Type AgentJSONValue::type() const
{
    switch (m_storage.index()) {
    case 1: return Type::string;
    case 2: return Type::number;
    case 3: return Type::boolean;
    case 4: return Type::array;
    case 5: return Type::object;
    default: return Type::null;
    }
}

std::optional<QString> AgentJSONValue::stringValue() const
{
    if (const auto *text = std::get_if<QString>(&m_storage))
        return *text;
    return std::nullopt;
}

std::optional<double> AgentJSONValue::numberValue() const
{
    if (const auto *number = std::get_if<Number>(&m_storage))
        return number->value;
    return std::nullopt;
}

std::optional<qint64> AgentJSONValue::integerValue() const
{
    const auto *number = std::get_if<Number>(&m_storage);
    if (!number)
        return std::nullopt;
    if (number->exact)
        return number->exact;
    // 2^63 itself is not representable, so the upper bound is exclusive.
    const double v = number->value;
    if (v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        return qint64(v);
    return std::nullopt;
}

std::optional<bool> AgentJSONValue::boolValue() const
{
    if (const auto *flag = std::get_if<bool>(&m_storage))
        return *flag;
    return std::nullopt;
}

std::optional<AgentJSONValue::Array> AgentJSONValue::arrayValue() const
{
    if (const auto *elements = std::get_if<Array>(&m_storage))
        return *elements;
    return std::nullopt;
}

std::optional<AgentJSONValue::Object> AgentJSONValue::objectValue() const
{
    if (const auto *members = std::get_if<Object>(&m_storage))
        return *members;
    return std::nullopt;
}

AgentJSONValue AgentJSONValue::from(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return null();
    case QMetaType::QString:
        return string(value.toString());
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return integer(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue <= qulonglong(std::numeric_limits<qint64>::max()))
            return integer(qint64(unsignedValue));
        return number(double(unsignedValue));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return number(value.toDouble());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Array elements;
        for (const QVariant &element : value.toList())
            elements.append(from(element));
        return array(std::move(elements));
    }
    case QMetaType::QVariantMap:
        return object(fromDictionary(value.toMap()));
    case QMetaType::QVariantHash: {
        Object members;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            members.insert(it.key(), from(it.value()));
        return object(std::move(members));
    }
    default:
        break;
    }
    if (value.canConvert<QString>())
        return string(value.toString());
    return string(QString::fromLatin1(value.metaType().name()));
}

AgentJSONValue::Object AgentJSONValue::fromDictionary(const QVariantMap &dictionary)
{
    Object members;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        members.insert(it.key(), from(it.value()));
    return members;
}

QVariant AgentJSONValue::toAny() const
{
    switch (type()) {
    case Type::string:
        return std::get<QString>(m_storage);
    case Type::number: {
        const Number &n = std::get<Number>(m_storage);
        return n.exact ? QVariant(*n.exact) : QVariant(n.value);
    }
    case Type::boolean:
        return std::get<bool>(m_storage);
    case Type::array: {
        QVariantList elements;
        for (const AgentJSONValue &element : std::get<Array>(m_storage))
            elements.append(element.toAny());
        return elements;
    }
    case Type::object:
        return toDictionary(std::get<Object>(m_storage));
    case Type::null:
        break;
    }
    return QVariant::fromValue(nullptr);
}

QVariantMap AgentJSONValue::toDictionary(const Object &object)
{
    QVariantMap dictionary;
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        dictionary.insert(it.key(), it.value().toAny());
    return dictionary;
}

// QJsonValue keeps a number that was written as an integer (within 64 bits) exactly; toInteger()
// with two different defaults tells whether there is such an exact value.
static AgentJSONValue numberFromJson(const QJsonValue &value)
{
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a == b)
        return AgentJSONValue::integer(a);
    return AgentJSONValue::number(value.toDouble());
}

JsonResult<AgentJSONValue> AgentJSONValue::fromJson(const QJsonValue &value, const QString &path)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return numberFromJson(value);
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(source.size());
        for (qsizetype i = 0; i < source.size(); ++i) {
            JsonResult<AgentJSONValue> element =
                fromJson(source.at(i), path + u'[' + QString::number(i) + u']');
            if (!element)
                return element;
            elements.append(std::move(*element));
        }
        return array(std::move(elements));
    }
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        Object members;
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            JsonResult<AgentJSONValue> member =
                fromJson(it.value(), path.isEmpty() ? it.key() : path + u'.' + it.key());
            if (!member)
                return member;
            members.insert(it.key(), std::move(*member));
        }
        return object(std::move(members));
    }
    case QJsonValue::Undefined:
        break;
    }
    return std::unexpected(
        JsonError{JsonError::Kind::dataCorrupted, path, QStringLiteral("Unsupported JSON value")});
}

QJsonValue AgentJSONValue::toJson() const
{
    switch (type()) {
    case Type::string:
        return std::get<QString>(m_storage);
    case Type::number: {
        const Number &n = std::get<Number>(m_storage);
        return n.exact ? QJsonValue(*n.exact) : QJsonValue(n.value);
    }
    case Type::boolean:
        return std::get<bool>(m_storage);
    case Type::array: {
        QJsonArray elements;
        for (const AgentJSONValue &element : std::get<Array>(m_storage))
            elements.append(element.toJson());
        return elements;
    }
    case Type::object:
        return toJsonObject(std::get<Object>(m_storage));
    case Type::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

AgentJSONValue::Object AgentJSONValue::fromJsonObject(const QJsonObject &object)
{
    // Every value inside a parsed object is defined, so this cannot fail.
    return fromJson(object).value_or(AgentJSONValue()).objectValue().value_or(Object());
}

QJsonObject AgentJSONValue::toJsonObject(const Object &object)
{
    QJsonObject json;
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        json.insert(it.key(), it.value().toJson());
    return json;
}

bool AgentJSONValue::operator==(const AgentJSONValue &other) const
{
    if (m_storage.index() != other.m_storage.index())
        return false;
    if (const auto *number = std::get_if<Number>(&m_storage)) {
        const Number &otherNumber = std::get<Number>(other.m_storage);
        if (number->exact && otherNumber.exact)
            return *number->exact == *otherNumber.exact;
        return number->value == otherNumber.value;
    }
    return m_storage == other.m_storage;
}

static bool isFinite(const AgentJSONValue &value)
{
    if (const auto number = value.numberValue())
        return std::isfinite(*number);
    if (const auto array = value.arrayValue())
        return std::ranges::all_of(*array, isFinite);
    if (const auto object = value.objectValue())
        return hasOnlyFiniteNumbers(*object);
    return true;
}

bool hasOnlyFiniteNumbers(const AgentJSONValue::Object &object)
{
    return std::ranges::all_of(object, isFinite);
}

} // namespace kestrune
