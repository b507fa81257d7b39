#pragma once

#include "core/zstderror.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

// Reading JSON-lines files, one JSON object per line, plain or Zstandard-compressed (extension
// "zst", exactly). Lines are cut at line feeds; a carriage return before one stays part of its
// line. Empty lines, lines that do not parse and lines that are not objects are skipped.
// Compressed files are memory-mapped and decompressed as a stream, so a file is never held
// decompressed in full. Everything runs on the caller's thread.
namespace kestrune::JSONLines {

enum class ReadError { notUTF8 };

// The file could not be read; `message` is the system's description.
struct FileError
{
    QString message;
    bool operator==(const FileError &) const = default;
};

using Error = std::variant<FileError, ReadError, ZstdError>;

// Returns true to go on, false to stop.
using Visitor = std::function<bool(const QJsonObject &object)>;

// Visits every object in order until `visit` returns false. A plain file is read and checked
// for UTF-8 whole before any visit (notUTF8). For a compressed file, a corrupt or truncated
// stream fails after the lines decoded before the fault were visited, and a last line without a
// line feed is visited only when the stream ended cleanly.
std::expected<void, Error> forEachObject(const QString &path, const Visitor &visit);

// Offers objects in scan order; `offer` returns true when it took the object as its match.
// Forward: from the first line, stopping at the first match. Reverse: from the last line,
// stopping at the first match; a compressed file keeps only its newest 32 MiB of lines (always
// the newest line) and, when those hold no match but older lines were dropped, offers the whole
// file forward without stopping, so the last match found is the newest one. Read and
// decompression failures end the scan quietly.
void offerObjects(const QString &path, bool reverse,
                  const std::function<bool(const QJsonObject &object)> &offer);

// The first value `match` gives for the file's objects, scanning forward or from the end.
template <typename Match, typename Result = std::invoke_result_t<Match &, const QJsonObject &>>
Result firstMatch(const QString &path, bool reverse, Match &&match)
{
    Result found;
    offerObjects(path, reverse, [&](const QJsonObject &object) {
        Result candidate = match(object);
        if (!candidate)
            return false;
        found = std::move(candidate);
        return true;
    });
    return found;
}

} // namespace kestrune::JSONLines
