#include "core/zstdcodec.h"
#include "support/testsupport.h"

#include <QRandomGenerator>

using namespace kestrune;

namespace kestrune {
static void PrintTo(const ZstdError &error, std::ostream *os)
{
    *os << "ZstdError(" << int(error.kind) << ", level " << error.level << ", limit " << error.limit
        << ", " << error.libraryName.toStdString() << ')';
}
} // namespace kestrune

// Text that compresses well but not to nothing, so its output spans several chunks.
static QByteArray sampleText(qsizetype size)
{
    QRandomGenerator random(42);
    QByteArray text;
    text.reserve(size);
    while (text.size() < size)
        text += "line " + QByteArray::number(random.bounded(1000000)) + " of the history\n";
    text.truncate(size);
    return text;
}

template<typename T>
static std::optional<ZstdError> errorOf(const std::expected<T, ZstdError> &result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

static QByteArray compressed(const QByteArray &input)
{
    const auto frame = ZstdCodec().compress(input);
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(QByteArray());
}

static std::expected<void, ZstdError> countChunks(QByteArrayView input, int &chunks,
                                                  ZstdDecompressionControl answer)
{
    return ZstdCodec().decompress(input, [&chunks, answer](QByteArrayView) {
        ++chunks;
        return answer;
    });
}

TEST(ZstdCodec, CompressionLevelsFollowTheLibraryRange)
{
    const ZstdCodec codec;
    const ZstdCodec::LevelRange range = ZstdCodec::compressionLevels();
    EXPECT_EQ(range.upperBound, 22);
    EXPECT_LT(range.lowerBound, 0);
    struct Case { qint64 level; bool accepted; };
    const Case cases[] = {
        {range.upperBound, true}, {range.upperBound + 1, false}, {range.lowerBound, true},
        {range.lowerBound - 1, false}, {0, true}, {qint64(1) << 40, false},
    };
    for (const Case &c : cases) {
        const auto result = codec.compress("abc", c.level);
        EXPECT_EQ(errorOf(result),
                  c.accepted ? std::nullopt : std::optional(ZstdError::invalidCompressionLevel(c.level)))
            << c.level;
    }
}

TEST(ZstdCodec, RoundTripsIncludingEmptyInput)
{
    const ZstdCodec codec;
    for (const QByteArray &input : {QByteArray(), QByteArray("hello"), sampleText(700000)}) {
        const auto frame = codec.compress(input);
        ASSERT_TRUE(frame);
        EXPECT_FALSE(frame->isEmpty()) << "even empty input makes a complete frame";
        EXPECT_EQ(codec.decompress(*frame), input);
    }
}

TEST(ZstdCodec, EmptyInputDecompressesToNothingWithoutCallingTheConsumer)
{
    int chunks = 0;
    EXPECT_TRUE(countChunks(QByteArrayView(), chunks, ZstdDecompressionControl::continue_));
    EXPECT_EQ(chunks, 0);
    EXPECT_EQ(ZstdCodec().decompress(QByteArrayView()), QByteArray());
}

TEST(ZstdCodec, StreamsChunksOfBoundedSizeInOrder)
{
    const QByteArray input = sampleText(1000000);
    QByteArray joined;
    int chunks = 0;
    const auto result = ZstdCodec().decompress(compressed(input), [&](QByteArrayView chunk) {
        EXPECT_GE(chunk.size(), 1);
        EXPECT_LE(chunk.size(), 131072);
        joined.append(chunk);
        ++chunks;
        return ZstdDecompressionControl::continue_;
    });
    EXPECT_TRUE(result);
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(joined, input);
}

TEST(ZstdCodec, DamagedInput)
{
    const QByteArray frame = compressed(sampleText(500000));
    const ZstdCodec codec;

    // Cut short by one byte: the consumer has already seen output when the error comes.
    int chunks = 0;
    EXPECT_EQ(errorOf(countChunks(frame.chopped(1), chunks, ZstdDecompressionControl::continue_)),
              ZstdError::truncatedInput());
    EXPECT_GT(chunks, 0);
    EXPECT_EQ(errorOf(codec.decompress(frame.chopped(1))), ZstdError::truncatedInput());
    EXPECT_EQ(errorOf(codec.decompress(frame.left(3))), ZstdError::truncatedInput());

    for (const QByteArray &input : {QByteArray("{\"plain\":\"json\"}\n"),
                                    QByteArray(compressed("abc") + "garbage!")}) {
        const std::optional<ZstdError> error = errorOf(codec.decompress(input));
        ASSERT_TRUE(error) << input.toStdString();
        EXPECT_EQ(error->kind, ZstdError::Kind::corruptInput);
        EXPECT_FALSE(error->libraryName.isEmpty());
    }
}

TEST(ZstdCodec, StopEndsTheCallWithoutCheckingTheRest)
{
    const QByteArray frame = compressed(sampleText(800000));
    int chunks = 0;
    EXPECT_TRUE(countChunks(frame.chopped(frame.size() / 2), chunks, ZstdDecompressionControl::stop));
    EXPECT_EQ(chunks, 1);
}

TEST(ZstdCodec, CeilingIsMetExactlyAndNeverPassed)
{
    const QByteArray input = sampleText(300000);
    const QByteArray frame = compressed(input);
    EXPECT_EQ(ZstdCodec(input.size()).decompress(frame), input);
    EXPECT_EQ(errorOf(ZstdCodec(input.size() - 1).decompress(frame)),
              ZstdError::outputLimitExceeded(input.size() - 1));
    EXPECT_EQ(ZstdCodec(0).decompress(compressed({})), QByteArray());
    EXPECT_EQ(ZstdCodec().maximumDecompressedSize(), 536870912);

    // A small frame that expands far past the ceiling fails at the ceiling, not at its end.
    const QByteArray bomb = compressed(QByteArray(64 * 1024 * 1024, 'a'));
    ASSERT_LT(bomb.size(), 64 * 1024);
    EXPECT_EQ(errorOf(ZstdCodec(1024 * 1024).decompress(bomb)), ZstdError::outputLimitExceeded(1024 * 1024));
}

TEST(ZstdCodec, ConsecutiveFramesDecodeAsOneStream)
{
    const QByteArray first = sampleText(200000);
    const QByteArray second("second frame");
    const QByteArray both = first + second;
    // A skippable frame: magic 0x184D2A50, little-endian length, then that many bytes to skip.
    const QByteArray skippable = QByteArray::fromHex("502A4D1804000000") + "skip";
    const ZstdCodec codec;
    EXPECT_EQ(codec.decompress(QByteArray(compressed(first) + compressed(second))), both);
    EXPECT_EQ(codec.decompress(QByteArray(compressed(first) + skippable + compressed(second))), both);
    EXPECT_EQ(errorOf(codec.decompress(QByteArray(compressed(first) + compressed(second).chopped(1)))),
              ZstdError::truncatedInput());
}
