#pragma once

#include "core/jsonreader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The file form of a defaults suite: one JSON object mapping each key to its value tagged with
// its type, so every value reads back with the type it was written with:
//
//   {"kestrune.chatFontSize": {"integer": 15}, "kestrune.windowVibrancy": {"real": 0.5},
//    "kestrune.openRepositoryPaths": {"array": [{"string": "/src/app"}]}}
//
// Tags: "string", "bool", "integer" (64-bit), "real" (finite), "data" (base64), "date"
// (ISO-8601, UTC, milliseconds), "array" and "dictionary" (of tagged values). In memory a value
// is a QVariant holding QString, bool, qint64, double, QByteArray, QDateTime, QVariantList or
// QVariantMap.
namespace kestrune::DefaultsFileFormat {

struct Contents
{
    QVariantMap values;
    // Entries this version cannot read (an unknown tag, a malformed value), written back as they
    // were so that nothing is lost; they read as missing.
    QJsonObject unreadable;

    bool operator==(const Contents &) const = default;
};

// `value` in the suite's in-memory form (any integer type becomes qint64, a string list a list
// of strings, dates UTC), or none for a type or value the suite cannot keep.
std::optional<QVariant> normalized(const QVariant &value);

QJsonValue encodeValue(const QVariant &value);
std::optional<QVariant> decodeValue(const QJsonValue &value);

// Fails only when the document is not a JSON object; unreadable entries are set aside.
JsonResult<Contents> decode(const QByteArray &json);
QByteArray encode(const Contents &contents);

} // namespace kestrune::DefaultsFileFormat
