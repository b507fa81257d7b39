#pragma once

#include "core/rawvalue.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <expected>
#include <optional>

namespace kestrune {

// Why a JSON record could not be read, with the key path where it happened ("metadata.log.level",
// "active[2].pid").
struct JsonError
{
    enum class Kind { notJson, missingKey, typeMismatch, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    QString path;
    QString message;

    QString description() const;
    bool operator==(const JsonError &) const = default;
};

template<typename T>
using JsonResult = std::expected<T, JsonError>;

class JsonReader;

// A record type readable by JsonReader::object() and list().
template<typename T>
concept JsonDecodable = requires(const QJsonValue &value, const QString &path) {
    { T::fromJson(value, path) } -> std::same_as<JsonResult<T>>;
};

// Strict reading of one JSON object into a record. The first failure sticks: later reads return
// empty values and finish() returns that failure, so a record is read whole or not at all.
// A missing key or null reads as absent for optionals; a present key of the wrong type fails;
// an enumeration accepts only its exact raw values; integers only from integral numbers.
class JsonReader
{
public:
    explicit JsonReader(QJsonObject object, QString path = {});

    // The reader of `value`, which must be an object (a type mismatch at `path` otherwise).
    static JsonReader fromValue(const QJsonValue &value, const QString &path = {});
    // Parses one JSON document that must be an object.
    static JsonResult<QJsonObject> parseObject(const QByteArray &json);
    // Parses one JSON object and reads it as a T.
    template<JsonDecodable T>
    static JsonResult<T> decode(const QByteArray &json)
    {
        const JsonResult<QJsonObject> object = parseObject(json);
        if (!object)
            return std::unexpected(object.error());
        return T::fromJson(*object, QString());
    }

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const { return m_object.value(key); }
    const QJsonObject &object() const { return m_object; }

    QString string(const QString &key);
    std::optional<QString> optionalString(const QString &key);
    bool boolean(const QString &key);
    std::optional<bool> optionalBoolean(const QString &key);
    qint64 integer(const QString &key);
    std::optional<qint64> optionalInteger(const QString &key);
    int int32(const QString &key);
    std::optional<int> optionalInt32(const QString &key);
    double number(const QString &key);
    std::optional<double> optionalNumber(const QString &key);
    QStringList stringList(const QString &key);
    std::optional<QStringList> optionalStringList(const QString &key);
    // ISO-8601 text as the shared date coder reads it.
    QDateTime date(const QString &key);
    std::optional<QDateTime> optionalDate(const QString &key);
    // ISO-8601 text with whole seconds only: a fraction of a second fails.
    QDateTime dateWithoutFraction(const QString &key);
    std::optional<QDateTime> optionalDateWithoutFraction(const QString &key);
    // Non-negative integers within the signed 64-bit range, which is what the writer keeps exact.
    quint64 unsignedInteger(const QString &key);
    std::optional<quint64> optionalUnsignedInteger(const QString &key);
    // UUIDs as their canonical text (UUIDCoding).
    QUuid uuid(const QString &key);
    std::optional<QUuid> optionalUUID(const QString &key);
    QList<QUuid> uuidList(const QString &key);
    std::optional<QList<QUuid>> optionalUUIDList(const QString &key);
    // Absolute local paths written as "file://" URLs (FileURLCoding).
    QString filePath(const QString &key);
    std::optional<QString> optionalFilePath(const QString &key);

    template<HasRawValues E>
    E enumeration(const QString &key)
    {
        return optionalOrMissing(key, optionalEnumeration<E>(key), E{});
    }

    template<HasRawValues E>
    std::optional<E> optionalEnumeration(const QString &key)
    {
        const std::optional<QString> raw = optionalString(key);
        if (!raw)
            return std::nullopt;
        if (std::optional<E> parsed = fromRawValue<E>(*raw))
            return parsed;
        fail(key, JsonError::Kind::dataCorrupted,
             QStringLiteral("Cannot initialize from invalid raw value ") + *raw);
        return std::nullopt;
    }

    template<JsonDecodable T>
    T object(const QString &key)
    {
        return optionalOrMissing(key, optionalObject<T>(key), T{});
    }

    template<JsonDecodable T>
    std::optional<T> optionalObject(const QString &key)
    {
        const QJsonValue v = present(key);
        if (v.isUndefined())
            return std::nullopt;
        JsonResult<T> decoded = T::fromJson(v, pathOf(key));
        if (!decoded) {
            adopt(decoded.error());
            return std::nullopt;
        }
        return std::move(*decoded);
    }

    template<JsonDecodable T>
    QList<T> list(const QString &key)
    {
        return optionalOrMissing(key, optionalList<T>(key), QList<T>{});
    }

    template<JsonDecodable T>
    std::optional<QList<T>> optionalList(const QString &key)
    {
        const std::optional<QJsonArray> array = optionalArray(key);
        if (!array)
            return std::nullopt;
        QList<T> items;
        items.reserve(array->size());
        for (qsizetype i = 0; i < array->size(); ++i) {
            JsonResult<T> decoded = T::fromJson(array->at(i), pathOf(key, i));
            if (!decoded) {
                adopt(decoded.error());
                return std::nullopt;
            }
            items.append(std::move(*decoded));
        }
        return items;
    }

    std::optional<QJsonArray> optionalArray(const QString &key);
    std::optional<QJsonObject> optionalJsonObject(const QString &key);

    // A JSON object read as a map from its keys to strings or to records.
    std::optional<QMap<QString, QString>> optionalStringMap(const QString &key);

    template<JsonDecodable T>
    std::optional<QMap<QString, T>> optionalMap(const QString &key)
    {
        const std::optional<QJsonObject> object = optionalJsonObject(key);
        if (!object)
            return std::nullopt;
        QMap<QString, T> map;
        for (auto it = object->begin(); it != object->end(); ++it) {
            JsonResult<T> decoded = T::fromJson(it.value(), pathOf(key) + u'.' + it.key());
            if (!decoded) {
                adopt(decoded.error());
                return std::nullopt;
            }
            map.insert(it.key(), std::move(*decoded));
        }
        return map;
    }

    // Records a failure at `key` (the first one sticks).
    void fail(const QString &key, JsonError::Kind kind, const QString &message);
    void adopt(const JsonError &error);

    bool ok() const { return !m_error.has_value(); }
    const std::optional<JsonError> &error() const { return m_error; }
    QString pathOf(const QString &key) const;
    QString pathOf(const QString &key, qsizetype index) const;

    template<typename T>
    JsonResult<T> finish(T value) const
    {
        if (m_error)
            return std::unexpected(*m_error);
        return value;
    }

private:
    // The value at `key`, or undefined when it is missing or null (or a failure is recorded).
    QJsonValue present(const QString &key);
    template<typename T>
    T optionalOrMissing(const QString &key, std::optional<T> value, T fallback)
    {
        if (value)
            return std::move(*value);
        if (ok()) // nothing recorded yet: the key is missing or null
            fail(key, JsonError::Kind::missingKey, QStringLiteral("No value associated with key"));
        return fallback;
    }
    void mismatch(const QString &key, const char *expected);
    // The text at `key` passed through `parse`; text that does not parse fails with `what`.
    template<typename Parse>
    auto parsedString(const QString &key, Parse parse, const char *what)
        -> decltype(parse(QStringView()))
    {
        const std::optional<QString> text = optionalString(key);
        if (!text)
            return std::nullopt;
        if (auto parsed = parse(*text))
            return parsed;
        fail(key, JsonError::Kind::dataCorrupted,
             QStringLiteral("Invalid ") + QLatin1String(what) + QStringLiteral(": ") + *text);
        return std::nullopt;
    }

    QJsonObject m_object;
    QString m_path;
    std::optional<JsonError> m_error;
};

} // namespace kestrune
