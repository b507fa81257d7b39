#pragma once

#include <QString>

namespace kestrune {

// Why a project configuration file could not be read or written: the file or folder concerned
// and the underlying error's description.
struct ProjectConfigStoreError
{
    enum class Kind { readFailed, decodeFailed, encodeFailed, writeFailed, removeFailed, directoryCreateFailed };

    Kind kind = Kind::readFailed;
    QString path;
    QString underlying;

    // The fixed sentence, the path, ": " and the underlying description.
    QString description() const;

    bool operator==(const ProjectConfigStoreError &) const = default;
};

} // namespace kestrune
