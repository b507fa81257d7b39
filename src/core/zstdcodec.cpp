#include "core/zstdcodec.h"

#include <zstd.h>

#include <memory>

namespace kestrune {

static QString errorName(size_t code)
{
    return QString::fromUtf8(ZSTD_getErrorName(code));
}

ZstdCodec::LevelRange ZstdCodec::compressionLevels()
{
    return {ZSTD_minCLevel(), ZSTD_maxCLevel()};
}

std::expected<QByteArray, ZstdError> ZstdCodec::compress(QByteArrayView input, qint64 level) const
{
    if (!compressionLevels().contains(level))
        return std::unexpected(ZstdError::invalidCompressionLevel(level));
    const size_t bound = ZSTD_compressBound(size_t(input.size()));
    if (ZSTD_isError(bound))
        return std::unexpected(ZstdError::compressionFailed(errorName(bound)));
    QByteArray output(qsizetype(bound), Qt::Uninitialized);
    const size_t written = ZSTD_compress(output.data(), bound, input.data(), size_t(input.size()),
                                         int(level));
    if (ZSTD_isError(written))
        return std::unexpected(ZstdError::compressionFailed(errorName(written)));
    output.truncate(qsizetype(written));
    return output;
}

std::expected<QByteArray, ZstdError> ZstdCodec::decompress(QByteArrayView input) const
{
    QByteArray result;
    bool overLimit = false;
    const auto outcome = decompress(input, [&](QByteArrayView chunk) {
        if (m_maximumDecompressedSize < qint64(result.size()) + chunk.size()) {
            overLimit = true;
            return ZstdDecompressionControl::stop;
        }
        result.append(chunk);
        return ZstdDecompressionControl::continue_;
    });
    if (overLimit)
        return std::unexpected(ZstdError::outputLimitExceeded(m_maximumDecompressedSize));
    if (!outcome)
        return std::unexpected(outcome.error());
    return result;
}

std::expected<void, ZstdError> ZstdCodec::decompress(QByteArrayView input,
                                                     const ChunkConsumer &consume) const
{
    const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(),
                                                                        &ZSTD_freeDCtx);
    if (!context)
        return std::unexpected(ZstdError::contextAllocationFailed());
    const size_t bufferSize = ZSTD_DStreamOutSize();
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    if (input.isEmpty())
        return {};

    ZSTD_inBuffer in{input.data(), size_t(input.size()), 0};
    size_t lastResult = 0;
    do {
        ZSTD_outBuffer out{buffer.get(), bufferSize, 0};
        lastResult = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(lastResult))
            return std::unexpected(ZstdError::corruptInput(errorName(lastResult)));
        if (out.pos > 0
            && consume(QByteArrayView(buffer.get(), qsizetype(out.pos))) == ZstdDecompressionControl::stop) {
            return {};
        }
    } while (in.pos < in.size);
    // 0 means the last frame was complete and flushed; the library keeps back input while a
    // finished frame still has output pending, so complete input never ends the loop early.
    if (lastResult != 0)
        return std::unexpected(ZstdError::truncatedInput());
    return {};
}

} // namespace kestrune
