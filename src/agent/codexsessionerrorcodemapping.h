#pragma once

#include "agent/sessionerror.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Session error codes from the error information of the Codex app-server: either the bare variant
// name ("contextWindowExceeded") or an object whose single key is the name and whose value holds
// its details. An undefined QJsonValue stands for no information.
namespace kestrune::CodexSessionErrorCodeMapping {

struct Variant
{
    QString name;
    std::optional<QJsonObject> payload;
    bool operator==(const Variant &) const = default;
};

struct Classification
{
    std::optional<SessionError::Code> code;
    std::optional<int> httpStatus;
    bool operator==(const Classification &) const = default;
};

// For an object, the key that sorts first names the variant.
std::optional<Variant> variant(const QJsonValue &codexErrorInfo);
std::optional<Classification> classify(const QJsonValue &codexErrorInfo);

} // namespace kestrune::CodexSessionErrorCodeMapping
