#pragma once

#include <QString>
#include <QtGlobal>

namespace kestrune {

// Why a ZstdCodec call failed. `level` is set for invalidCompressionLevel, `limit` (the ceiling
// in force, not the size reached) for outputLimitExceeded, and `libraryName` (zstd's own error
// name) for compressionFailed and corruptInput; equality compares the kind and its value.
struct ZstdError
{
    enum class Kind {
        invalidCompressionLevel,
        compressionFailed,
        corruptInput,
        outputLimitExceeded,
        truncatedInput,
        contextAllocationFailed,
    };

    Kind kind = Kind::corruptInput;
    qint64 level = 0;
    qint64 limit = 0;
    QString libraryName;

    static ZstdError invalidCompressionLevel(qint64 level) { return {Kind::invalidCompressionLevel, level, 0, {}}; }
    static ZstdError compressionFailed(const QString &name) { return {Kind::compressionFailed, 0, 0, name}; }
    static ZstdError corruptInput(const QString &name) { return {Kind::corruptInput, 0, 0, name}; }
    static ZstdError outputLimitExceeded(qint64 limit) { return {Kind::outputLimitExceeded, 0, limit, {}}; }
    static ZstdError truncatedInput() { return {Kind::truncatedInput, 0, 0, {}}; }
    static ZstdError contextAllocationFailed() { return {Kind::contextAllocationFailed, 0, 0, {}}; }

    bool operator==(const ZstdError &) const = default;
};

} // namespace kestrune
