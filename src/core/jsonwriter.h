#pragma once

#include "core/iso8601coding.h"
#include "core/rawvalue.h"
#include "core/uuidcoding.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Writing records: one toJsonValue() overload per kind of field, and insertOptional(), which
// leaves an absent optional out (never null).
namespace kestrune::json {

inline QJsonValue toJsonValue(const QString &value) { return value; }
inline QJsonValue toJsonValue(bool value) { return value; }
inline QJsonValue toJsonValue(int value) { return value; }
inline QJsonValue toJsonValue(qint64 value) { return value; }
inline QJsonValue toJsonValue(double value) { return value; }
inline QJsonValue toJsonValue(const QStringList &value) { return QJsonArray::fromStringList(value); }
inline QJsonValue toJsonValue(const QDateTime &value) { return ISO8601Coding::string(value); }
inline QJsonValue toJsonValue(const QUuid &value) { return UUIDCoding::string(value); }
// Counts up to 2^63 - 1 stay exact; the readers refuse anything larger.
inline QJsonValue toJsonValue(quint64 value) { return qint64(value); }

template<HasRawValues E>
QJsonValue toJsonValue(E value)
{
    return toRawValue(value);
}

template<typename T>
    requires requires(const T &t) { { t.toJson() } -> std::convertible_to<QJsonValue>; }
QJsonValue toJsonValue(const T &value)
{
    return value.toJson();
}

template<typename T>
QJsonValue toJsonValue(const QList<T> &values)
{
    QJsonArray array;
    for (const T &value : values)
        array.append(toJsonValue(value));
    return array;
}

template<typename T>
void insertOptional(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, toJsonValue(*value));
}

} // namespace kestrune::json
