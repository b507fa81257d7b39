#include "mcp/mcpvalue.h"

#include <QJsonArray>

namespace kestrune {

std::optional<QString> MCPValue::stringValue() const
{
    if (const auto *value = std::get_if<QString>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<bool> MCPValue::boolValue() const
{
    if (const auto *value = std::get_if<bool>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<double> MCPValue::numberValue() const
{
    if (const auto *value = std::get_if<double>(&m_storage))
        return *value;
    return std::nullopt;
}

MCPValue MCPValue::from(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::Array: {
        Array elements;
        const QJsonArray array = value.toArray();
        elements.reserve(array.size());
        for (const QJsonValue &element : array)
            elements.append(from(element));
        return MCPValue::array(std::move(elements));
    }
    case QJsonValue::Object:
        return object(fromDictionary(value.toObject()));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return null();
}

MCPValue::Object MCPValue::fromDictionary(const QJsonObject &object)
{
    Object members;
    for (auto it = object.begin(); it != object.end(); ++it)
        members.insert(it.key(), from(it.value()));
    return members;
}

QJsonValue MCPValue::toJson() const
{
    switch (kind()) {
    case Kind::string:
        return std::get<QString>(m_storage);
    case Kind::number:
        return std::get<double>(m_storage);
    case Kind::boolean:
        return std::get<bool>(m_storage);
    case Kind::array: {
        QJsonArray array;
        for (const MCPValue &element : std::get<Array>(m_storage))
            array.append(element.toJson());
        return array;
    }
    case Kind::object:
        return toJsonObject(std::get<Object>(m_storage));
    case Kind::null:
        break;
    }
    return QJsonValue::Null;
}

QJsonObject MCPValue::toJsonObject(const Object &object)
{
    QJsonObject json;
    for (auto it = object.begin(); it != object.end(); ++it)
        json.insert(it.key(), it.value().toJson());
    return json;
}

bool MCPValue::operator==(const MCPValue &other) const
{
    return m_storage == other.m_storage;
}

} // namespace kestrune
