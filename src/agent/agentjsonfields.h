#pragma once

#include "agent/agentjsonvalue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <optional>

// Typed reads of the loosely typed objects agent tools send: a value of another type than the
// one asked for counts as absent. Shared by every backend.
namespace kestrune::AgentJSONFields {

inline std::optional<QString> string(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The string when it is present and not empty.
inline std::optional<QString> nonEmptyString(const QJsonObject &object, const QString &key)
{
    std::optional<QString> text = string(object, key);
    return text && !text->isEmpty() ? text : std::nullopt;
}

inline std::optional<QJsonObject> object(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

inline std::optional<QJsonArray> array(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isArray() ? std::optional(value.toArray()) : std::nullopt;
}

inline std::optional<bool> boolean(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

inline std::optional<double> number(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

// A number with an integral value within the signed 64-bit range.
inline std::optional<qint64> integer(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(sentinel);
    if (exact == sentinel && number != double(sentinel))
        return std::nullopt;
    return exact;
}

// A number with an integral value. Counts beyond the signed 64-bit range saturate at its ends
// rather than vanish, so a huge usage figure still reads as huge.
inline std::optional<qint64> saturatingInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(lowest);
    const double number = value.toDouble();
    if (exact != lowest || number == double(lowest))
        return exact;
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    return number > 0 ? std::numeric_limits<qint64>::max() : lowest;
}

// The array when every element is an object; absent otherwise.
inline std::optional<QJsonArray> arrayOfObjects(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonArray> elements = array(object, key);
    if (!elements)
        return std::nullopt;
    for (const QJsonValue &element : *elements) {
        if (!element.isObject())
            return std::nullopt;
    }
    return elements;
}

// The array when every element is a string; absent otherwise.
inline std::optional<QStringList> stringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    const QJsonArray array = value.toArray();
    strings.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

// The value as the stream vocabulary holds it; null for what it cannot hold.
inline AgentJSONValue jsonValue(const QJsonValue &value)
{
    return AgentJSONValue::fromJson(value).value_or(AgentJSONValue::null());
}

} // namespace kestrune::AgentJSONFields
