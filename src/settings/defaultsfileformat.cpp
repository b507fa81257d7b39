#include "settings/defaultsfileformat.h"

#include "core/iso8601coding.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace kestrune::DefaultsFileFormat {

static QString stringTag() { return QStringLiteral("string"); }
static QString boolTag() { return QStringLiteral("bool"); }
static QString integerTag() { return QStringLiteral("integer"); }
static QString realTag() { return QStringLiteral("real"); }
static QString dataTag() { return QStringLiteral("data"); }
static QString dateTag() { return QStringLiteral("date"); }
static QString arrayTag() { return QStringLiteral("array"); }
static QString dictionaryTag() { return QStringLiteral("dictionary"); }

std::optional<QVariant> normalized(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        if (!std::isfinite(value.toDouble()))
            return std::nullopt;
        return QVariant(value.toDouble());
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid())
            return std::nullopt;
        return QVariant(value.toDateTime().toUTC());
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &text : value.toStringList())
            list.append(text);
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &element : value.toList()) {
            std::optional<QVariant> kept = normalized(element);
            if (!kept)
                return std::nullopt;
            list.append(*kept);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            std::optional<QVariant> kept = normalized(it.value());
            if (!kept)
                return std::nullopt;
            map.insert(it.key(), *kept);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

QJsonValue encodeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return QJsonObject{{stringTag(), value.toString()}};
    case QMetaType::Bool:
        return QJsonObject{{boolTag(), value.toBool()}};
    case QMetaType::LongLong:
        return QJsonObject{{integerTag(), value.toLongLong()}};
    case QMetaType::Double:
        return QJsonObject{{realTag(), value.toDouble()}};
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag(), QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{dateTag(), ISO8601Coding::string(value.toDateTime())}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(encodeValue(element));
        return QJsonObject{{arrayTag(), array}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), encodeValue(it.value()));
        return QJsonObject{{dictionaryTag(), object}};
    }
    default:
        return QJsonValue(); // never kept in memory: normalized() refuses it
    }
}

static std::optional<qint64> exactInteger(const QJsonValue &value)
{
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    if (number.typeId() != QMetaType::Double)
        return std::nullopt;
    const double d = number.toDouble();
    // Integral doubles inside the range where every integer is exact.
    if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<QVariant> decodeValue(const QJsonValue &value)
{
    const QJsonObject tagged = value.toObject();
    if (!value.isObject() || tagged.size() != 1)
        return std::nullopt;
    const QString tag = tagged.constBegin().key();
    const QJsonValue payload = tagged.constBegin().value();

    if (tag == stringTag() && payload.isString())
        return QVariant(payload.toString());
    if (tag == boolTag() && payload.isBool())
        return QVariant(payload.toBool());
    if (tag == integerTag()) {
        if (std::optional<qint64> integer = exactInteger(payload))
            return QVariant(*integer);
        return std::nullopt;
    }
    if (tag == realTag() && payload.isDouble())
        return QVariant(payload.toDouble());
    if (tag == dataTag() && payload.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(
            payload.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(decoded.decoded);
    }
    if (tag == dateTag() && payload.isString()) {
        if (std::optional<QDateTime> date = ISO8601Coding::date(payload.toString()))
            return QVariant(date->toUTC());
        return std::nullopt;
    }
    if (tag == arrayTag() && payload.isArray()) {
        QVariantList list;
        for (const QJsonValue &element : payload.toArray()) {
            std::optional<QVariant> decoded = decodeValue(element);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (tag == dictionaryTag() && payload.isObject()) {
        QVariantMap map;
        const QJsonObject object = payload.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            std::optional<QVariant> decoded = decodeValue(it.value());
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

JsonResult<Contents> decode(const QByteArray &json)
{
    JsonResult<QJsonObject> object = JsonReader::parseObject(json);
    if (!object)
        return std::unexpected(object.error());
    Contents contents;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (std::optional<QVariant> value = decodeValue(it.value()))
            contents.values.insert(it.key(), *value);
        else
            contents.unreadable.insert(it.key(), it.value());
    }
    return contents;
}

QByteArray encode(const Contents &contents)
{
    QJsonObject object = contents.unreadable;
    for (auto it = contents.values.cbegin(); it != contents.values.cend(); ++it)
        object.insert(it.key(), encodeValue(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace kestrune::DefaultsFileFormat
