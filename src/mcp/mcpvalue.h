#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace kestrune {

// The JSON value of the tool server: schemas, arguments, structured results and the JSON-RPC
// messages themselves. Every number is a double (no integer case); object members have no order.
class MCPValue
{
public:
    using Array = QList<MCPValue>;
    using Object = QMap<QString, MCPValue>;

    enum class Kind { string, number, boolean, array, object, null };

    MCPValue() = default; // null
    static MCPValue string(QString value) { return MCPValue(Storage(std::move(value))); }
    static MCPValue number(double value) { return MCPValue(Storage(value)); }
    static MCPValue boolean(bool value) { return MCPValue(Storage(value)); }
    static MCPValue array(Array value) { return MCPValue(Storage(std::move(value))); }
    static MCPValue object(Object value) { return MCPValue(Storage(std::move(value))); }
    static MCPValue null() { return {}; }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    std::optional<QString> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    // The payload when the value is of that case, else nullptr.
    const Array *arrayValue() const { return std::get_if<Array>(&m_storage); }
    const Object *objectValue() const { return std::get_if<Object>(&m_storage); }

    // From Qt's JSON form: true and false stay booleans, every number becomes a double, and
    // undefined (a value outside the JSON model) becomes null.
    static MCPValue from(const QJsonValue &value);
    static Object fromDictionary(const QJsonObject &object);
    // Back to Qt's JSON form; a number with an integral value is written without a fraction.
    QJsonValue toJson() const;
    static QJsonObject toJsonObject(const Object &object);

    // Same case and equal payloads; numbers compare as doubles, so NaN equals nothing.
    bool operator==(const MCPValue &other) const;

private:
    using Storage = std::variant<QString, double, bool, Array, Object, std::monostate>;
    explicit MCPValue(Storage storage) : m_storage(std::move(storage)) {}

    Storage m_storage{std::monostate{}};
};

} // namespace kestrune
