#pragma once

#include "core/zstderror.h"

#include <QByteArray>
#include <QByteArrayView>

#include <expected>
#include <functional>

namespace kestrune {

// What a streaming consumer wants after a chunk.
enum class ZstdDecompressionControl { continue_, stop };

// Thin wrapper over libzstd for bytes in memory: one-shot compression at a level, one-shot
// decompression under a ceiling, and streaming decompression to a consumer that may stop early.
// No shared state: every call makes and frees its own context, so calls may run on any thread.
class ZstdCodec
{
public:
    static constexpr int defaultCompressionLevel = 3;
    static constexpr qint64 defaultMaximumDecompressedSize = 512LL * 1024 * 1024;

    // The levels the library accepts, read from it on each call.
    struct LevelRange
    {
        qint64 lowerBound;
        qint64 upperBound;
        bool contains(qint64 level) const { return level >= lowerBound && level <= upperBound; }
    };
    static LevelRange compressionLevels();

    // Called with each chunk of output (1 byte to one output buffer long, no alignment to lines
    // or characters); the view is valid only during the call. A consumer with a failure of its
    // own keeps it and answers stop.
    using ChunkConsumer = std::function<ZstdDecompressionControl(QByteArrayView chunk)>;

    explicit ZstdCodec(qint64 maximumDecompressedSize = defaultMaximumDecompressedSize)
        : m_maximumDecompressedSize(maximumDecompressedSize)
    {}

    qint64 maximumDecompressedSize() const { return m_maximumDecompressedSize; }

    // One frame holding `input`; empty input gives a complete empty frame.
    std::expected<QByteArray, ZstdError> compress(QByteArrayView input,
                                                  qint64 level = defaultCompressionLevel) const;
    // All frames of `input` joined, failing once the output would pass maximumDecompressedSize.
    std::expected<QByteArray, ZstdError> decompress(QByteArrayView input) const;
    // Hands the output to `consume` chunk by chunk; no ceiling. A stop ends the call at once,
    // without error and without checking that the input is complete.
    std::expected<void, ZstdError> decompress(QByteArrayView input, const ChunkConsumer &consume) const;

private:
    qint64 m_maximumDecompressedSize;
};

} // namespace kestrune
