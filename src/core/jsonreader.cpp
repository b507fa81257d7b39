#include "core/jsonreader.h"

#include "core/fileurlcoding.h"
#include "core/iso8601coding.h"
#include "core/uuidcoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kestrune {

QString JsonError::description() const
{
    if (path.isEmpty())
        return message;
    return path + QStringLiteral(": ") + message;
}

JsonReader::JsonReader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{}

JsonReader JsonReader::fromValue(const QJsonValue &value, const QString &path)
{
    JsonReader reader(value.toObject(), path);
    if (!value.isObject()) {
        reader.m_error = JsonError{JsonError::Kind::typeMismatch, path,
                                   QStringLiteral("Expected to decode a JSON object")};
    }
    return reader;
}

JsonResult<QJsonObject> JsonReader::parseObject(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(JsonError{JsonError::Kind::notJson, {}, parseError.errorString()});
    if (!document.isObject()) {
        return std::unexpected(JsonError{JsonError::Kind::typeMismatch, {},
                                         QStringLiteral("Expected to decode a JSON object")});
    }
    return document.object();
}

bool JsonReader::contains(const QString &key) const
{
    return m_object.contains(key);
}

QString JsonReader::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

QString JsonReader::pathOf(const QString &key, qsizetype index) const
{
    return pathOf(key) + u'[' + QString::number(index) + u']';
}

void JsonReader::fail(const QString &key, JsonError::Kind kind, const QString &message)
{
    if (!m_error)
        m_error = JsonError{kind, pathOf(key), message};
}

void JsonReader::adopt(const JsonError &error)
{
    if (!m_error)
        m_error = error;
}

void JsonReader::mismatch(const QString &key, const char *expected)
{
    fail(key, JsonError::Kind::typeMismatch,
         QStringLiteral("Expected to decode ") + QLatin1String(expected));
}

QJsonValue JsonReader::present(const QString &key)
{
    if (m_error)
        return QJsonValue(QJsonValue::Undefined);
    const QJsonValue v = m_object.value(key);
    if (v.isNull())
        return QJsonValue(QJsonValue::Undefined);
    return v;
}

std::optional<QString> JsonReader::optionalString(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isString()) {
        mismatch(key, "String");
        return std::nullopt;
    }
    return v.toString();
}

QString JsonReader::string(const QString &key)
{
    return optionalOrMissing(key, optionalString(key), QString());
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isBool()) {
        mismatch(key, "Bool");
        return std::nullopt;
    }
    return v.toBool();
}

bool JsonReader::boolean(const QString &key)
{
    return optionalOrMissing(key, optionalBoolean(key), false);
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    // toInteger() returns its default for fractions and out-of-range numbers; two different
    // defaults tell that case apart from a stored value that equals one of them.
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (!v.isDouble() || a != b) {
        mismatch(key, "Int64");
        return std::nullopt;
    }
    return a;
}

qint64 JsonReader::integer(const QString &key)
{
    return optionalOrMissing(key, optionalInteger(key), qint64(0));
}

std::optional<int> JsonReader::optionalInt32(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (!v.isDouble() || a != b || a < std::numeric_limits<int>::min()
        || a > std::numeric_limits<int>::max()) {
        mismatch(key, "Int32");
        return std::nullopt;
    }
    return int(a);
}

int JsonReader::int32(const QString &key)
{
    return optionalOrMissing(key, optionalInt32(key), 0);
}

std::optional<double> JsonReader::optionalNumber(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isDouble()) {
        mismatch(key, "Double");
        return std::nullopt;
    }
    return v.toDouble();
}

double JsonReader::number(const QString &key)
{
    return optionalOrMissing(key, optionalNumber(key), 0.0);
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isArray()) {
        mismatch(key, "Array");
        return std::nullopt;
    }
    return v.toArray();
}

std::optional<QJsonObject> JsonReader::optionalJsonObject(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isObject()) {
        mismatch(key, "Dictionary");
        return std::nullopt;
    }
    return v.toObject();
}

std::optional<QMap<QString, QString>> JsonReader::optionalStringMap(const QString &key)
{
    const std::optional<QJsonObject> object = optionalJsonObject(key);
    if (!object)
        return std::nullopt;
    QMap<QString, QString> map;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isString()) {
            adopt(JsonError{JsonError::Kind::typeMismatch, pathOf(key) + u'.' + it.key(),
                            QStringLiteral("Expected to decode String")});
            return std::nullopt;
        }
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

std::optional<QStringList> JsonReader::optionalStringList(const QString &key)
{
    const std::optional<QJsonArray> array = optionalArray(key);
    if (!array)
        return std::nullopt;
    QStringList items;
    items.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue item = array->at(i);
        if (!item.isString()) {
            adopt(JsonError{JsonError::Kind::typeMismatch, pathOf(key, i),
                            QStringLiteral("Expected to decode String")});
            return std::nullopt;
        }
        items.append(item.toString());
    }
    return items;
}

QStringList JsonReader::stringList(const QString &key)
{
    return optionalOrMissing(key, optionalStringList(key), QStringList());
}

std::optional<QDateTime> JsonReader::optionalDate(const QString &key)
{
    const std::optional<QString> text = optionalString(key);
    if (!text)
        return std::nullopt;
    if (std::optional<QDateTime> date = ISO8601Coding::date(*text))
        return date;
    fail(key, JsonError::Kind::dataCorrupted,
         QStringLiteral("Expected ISO-8601 timestamp, got ") + *text);
    return std::nullopt;
}

QDateTime JsonReader::date(const QString &key)
{
    return optionalOrMissing(key, optionalDate(key), QDateTime());
}

std::optional<QDateTime> JsonReader::optionalDateWithoutFraction(const QString &key)
{
    return parsedString(key, &ISO8601Coding::dateWithoutFraction,
                        "ISO-8601 timestamp with whole seconds");
}

QDateTime JsonReader::dateWithoutFraction(const QString &key)
{
    return optionalOrMissing(key, optionalDateWithoutFraction(key), QDateTime());
}

std::optional<quint64> JsonReader::optionalUnsignedInteger(const QString &key)
{
    const QJsonValue v = present(key);
    if (v.isUndefined())
        return std::nullopt;
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (!v.isDouble() || a != b || a < 0) {
        mismatch(key, "UInt64");
        return std::nullopt;
    }
    return quint64(a);
}

quint64 JsonReader::unsignedInteger(const QString &key)
{
    return optionalOrMissing(key, optionalUnsignedInteger(key), quint64(0));
}

std::optional<QUuid> JsonReader::optionalUUID(const QString &key)
{
    return parsedString(key, &UUIDCoding::uuid, "UUID string");
}

QUuid JsonReader::uuid(const QString &key)
{
    return optionalOrMissing(key, optionalUUID(key), QUuid());
}

std::optional<QList<QUuid>> JsonReader::optionalUUIDList(const QString &key)
{
    const std::optional<QJsonArray> array = optionalArray(key);
    if (!array)
        return std::nullopt;
    QList<QUuid> items;
    items.reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue item = array->at(i);
        const std::optional<QUuid> parsed =
            item.isString() ? UUIDCoding::uuid(item.toString()) : std::nullopt;
        if (!parsed) {
            adopt(JsonError{item.isString() ? JsonError::Kind::dataCorrupted
                                            : JsonError::Kind::typeMismatch,
                            pathOf(key, i), QStringLiteral("Expected to decode UUID")});
            return std::nullopt;
        }
        items.append(*parsed);
    }
    return items;
}

QList<QUuid> JsonReader::uuidList(const QString &key)
{
    return optionalOrMissing(key, optionalUUIDList(key), QList<QUuid>());
}

std::optional<QString> JsonReader::optionalFilePath(const QString &key)
{
    return parsedString(key, &FileURLCoding::path, "file URL");
}

QString JsonReader::filePath(const QString &key)
{
    return optionalOrMissing(key, optionalFilePath(key), QString());
}

} // namespace kestrune
