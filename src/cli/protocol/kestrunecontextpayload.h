#pragma once

#include "core/jsonreader.h"

#include <QString>

#include <optional>

namespace kestrune {

// What is kept of the `context` command's document: the derived-data folder. Any JSON object
// decodes; the path is absent when the key is missing or null.
struct KestruneContextPayload
{
    std::optional<QString> derivedDataPath;

    static JsonResult<KestruneContextPayload> fromJson(const QJsonValue &value, const QString &path = {});
    bool operator==(const KestruneContextPayload &) const = default;
};

} // namespace kestrune
