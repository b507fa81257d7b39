#pragma once

#include <QString>

namespace kestrune {

// Why one of the older launch or build settings files could not be read or written.
struct BuildSettingsFileStoreError
{
    enum class Kind { readFailed, decodeFailed, encodeFailed, writeFailed, directoryCreateFailed };

    Kind kind = Kind::readFailed;
    QString path;
    QString underlying;

    // The fixed sentence, the path, ": " and the underlying description.
    QString description() const;

    bool operator==(const BuildSettingsFileStoreError &) const = default;
};

} // namespace kestrune
