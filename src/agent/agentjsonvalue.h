#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>
#include <variant>

namespace kestrune {

// The system's own JSON value, in which tool inputs, provider payloads and question inputs travel
// inside events, commands and messages.
//
// A number is a double, except that an integral number read as such (JSON text such as
// 9007199254740993, or a 64-bit integer) keeps its exact 64-bit value as well: tool inputs are
// handed back to agents, and an identifier beyond 2^53 must not change on the way. numberValue()
// is always the double; integerValue() gives the exact integer when there is one.
class AgentJSONValue
{
public:
    using Array = QList<AgentJSONValue>;
    using Object = QMap<QString, AgentJSONValue>;

    enum class Type { string, number, boolean, array, object, null };

    AgentJSONValue() = default; // null

    static AgentJSONValue string(QString text);
    static AgentJSONValue number(double value);
    static AgentJSONValue integer(qint64 value);
    static AgentJSONValue boolean(bool value);
    static AgentJSONValue array(Array elements);
    static AgentJSONValue object(Object members);
    static AgentJSONValue null() { return {}; }

    Type type() const;
    bool isNull() const { return type() == Type::null; }
    std::optional<QString> stringValue() const;
    std::optional<double> numberValue() const;
    // The exact value of an integral number within the signed 64-bit range.
    std::optional<qint64> integerValue() const;
    std::optional<bool> boolValue() const;
    std::optional<Array> arrayValue() const;
    std::optional<Object> objectValue() const;

    // From the loosely typed tree (QVariant, as QJsonDocument::toVariant() produces it):
    // booleans are told from numbers by their type, never by their value; a null QVariant (or an
    // invalid one) is null; anything unsupported becomes its text.
    static AgentJSONValue from(const QVariant &value);
    static Object fromDictionary(const QVariantMap &dictionary);
    QVariant toAny() const;
    static QVariantMap toDictionary(const Object &object);

    // One bare JSON value. Every QJsonValue but undefined is accepted.
    static JsonResult<AgentJSONValue> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonValue toJson() const;
    static Object fromJsonObject(const QJsonObject &object);
    static QJsonObject toJsonObject(const Object &object);

    // Structural: numbers compare exactly when both are integers and as doubles otherwise (so a
    // NaN equals nothing), arrays in order, objects as maps.
    bool operator==(const AgentJSONValue &other) const;

private:
    struct Number
    {
        double value = 0;
        std::optional<qint64> exact;
        bool operator==(const Number &) const = default;
    };
    using Storage = std::variant<std::monostate, QString, Number, bool, Array, Object>;

    explicit AgentJSONValue(Storage storage) : m_storage(std::move(storage)) {}

    Storage m_storage;
};

// Whether every number in the object is finite: JSON has no other numbers, and Qt's writer would
// put null in their place.
bool hasOnlyFiniteNumbers(const AgentJSONValue::Object &object);

} // namespace kestrune
