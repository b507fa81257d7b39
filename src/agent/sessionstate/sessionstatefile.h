#pragma once

#include "agent/agentjsonvalue.h"
#include "core/jsonreader.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// Reading and writing the JSON files of the session folder: compact JSON replaced atomically,
// read through a memory map. Failures give none / false and are never reported.
namespace kestrune::SessionStateFile {

// The whole file, mapped rather than copied where the file system allows.
std::optional<QJsonObject> readObject(const QString &path);

template<JsonDecodable T>
std::optional<T> read(const QString &path)
{
    const std::optional<QJsonObject> object = readObject(path);
    if (!object)
        return std::nullopt;
    JsonResult<T> decoded = T::fromJson(*object);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// Replaces `path` with the compact JSON of `object`; the previous file stays on failure.
bool writeObject(const QString &path, const QJsonObject &object);

// Saved records holding tool inputs refuse numbers JSON cannot hold, as an encoder would.
template<typename T>
bool write(const QString &path, const T &record)
{
    for (const auto &message : record.messages) {
        for (const auto &block : message.blocks) {
            if (block.toolInput && !hasOnlyFiniteNumbers(*block.toolInput))
                return false;
        }
    }
    return writeObject(path, record.toJson());
}

} // namespace kestrune::SessionStateFile
