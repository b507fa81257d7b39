#include "core/asyncchannel.h"
#include "core/boundedoutput.h"
#include "core/linesplitter.h"
#include "core/utf8.h"
#include "core/utf8chunkdecoder.h"
#include "support/testsupport.h"

#include <QCoroTask>

#include <thread>

using namespace kestrune;

static QCoro::Task<QList<int>> receiveAll(std::shared_ptr<AsyncChannel<int>> channel)
{
    QList<int> received;
    while (std::optional<int> value = co_await channel->receive())
        received.append(*value);
    co_return received;
}

TEST(AsyncChannel, DeliversValuesOfOtherThreadsInOrderUntilTheEnd)
{
    auto channel = std::make_shared<AsyncChannel<int>>();
    std::thread producer([channel] {
        for (int i = 0; i < 20000; ++i)
            channel->send(i);
        channel->finish();
        channel->send(-1);
        channel->fail(QStringLiteral("too late"));
    });
    const QList<int> received = QCoro::waitFor(receiveAll(channel));
    producer.join();
    ASSERT_EQ(received.size(), 20000);
    for (int i = 0; i < received.size(); ++i)
        ASSERT_EQ(received.at(i), i);
    EXPECT_EQ(channel->error(), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(channel->receive()), std::nullopt);
}

TEST(AsyncChannel, FailureEndsTheStreamAfterTheValuesBeforeIt)
{
    auto channel = std::make_shared<AsyncChannel<int>>();
    channel->send(1);
    channel->fail(QStringLiteral("broken"));
    EXPECT_TRUE(channel->hasEnded());
    EXPECT_EQ(QCoro::waitFor(receiveAll(channel)), QList<int>{1});
    EXPECT_EQ(channel->error(), QStringLiteral("broken"));
    EXPECT_EQ(channel->tryReceive(), std::nullopt);
}

TEST(LineSplitter, CutsAtLineFeedsAcrossChunks)
{
    LineSplitter splitter;
    EXPECT_EQ(splitter.append("ab"), QList<QByteArray>{});
    EXPECT_EQ(splitter.append("c\r\nde"), QList<QByteArray>{"abc\r"});
    EXPECT_EQ(splitter.append("f\n\n\ng"), (QList<QByteArray>{"def", "", ""}));
    EXPECT_EQ(splitter.finish(), QByteArray("g"));
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(Utf8ChunkDecoder, KeepsCharactersWholeAcrossChunks)
{
    struct Case
    {
        QList<QByteArray> chunks;
        QStringList texts; // one per chunk, then what finish() gives
    };
    const QString fffd(QChar(0xFFFD));
    const std::vector<Case> cases{
        // A four-byte character cut in the middle.
        {{"a\xF0\x9F", "\x98\x80z"}, {QStringLiteral("a"), QString::fromUtf8("\xF0\x9F\x98\x80z"), QString()}},
        // The stream ends inside a three-byte character.
        {{"ok\xE2\x82"}, {QStringLiteral("ok"), fffd}},
        // Bytes that are invalid anyway are replaced where they stand.
        {{"x\xFFy\x80"}, {QStringLiteral("x") + fffd + QStringLiteral("y") + fffd, QString()}},
        // A lead byte with more continuation bytes than it announces is not held back.
        {{"\xC3\xA9\xA9"}, {QString(QChar(0xE9)) + fffd, QString()}},
        // A lone lead byte waits for its continuation.
        {{"\xC3", "", "\xA9"}, {QString(), QString(), QString(QChar(0xE9)), QString()}},
    };
    for (const Case &c : cases) {
        Utf8ChunkDecoder decoder;
        QStringList texts;
        for (const QByteArray &chunk : c.chunks)
            texts.append(decoder.decode(chunk));
        texts.append(decoder.finish());
        EXPECT_EQ(texts, c.texts) << c.chunks.join('|').toHex().toStdString();
    }
}

TEST(Utf8, ReplacesEachMaximalInvalidSubpartOnce)
{
    const QString r(QChar(0xFFFD));
    const std::vector<std::pair<QByteArray, QString>> cases{
        {"plain \xC3\xA9 \xF0\x9F\x98\x80", QString::fromUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80")},
        {"a\xE2\x82", QStringLiteral("a") + r},            // cut three-byte sequence
        {"\xE2\x82z", r + QStringLiteral("z")},            // the next byte is not swallowed
        {"\xFF\xFE", r + r},                              // bytes that never start a sequence
        {"\xED\xA0\x80", r + r + r},                      // an encoded surrogate
        {"\xF0\x9F\x98", r},
        {"\xC0\xAF", r + r},                              // an overlong form
        {"keep \xEF\xBF\xBD", QStringLiteral("keep ") + r}, // a genuine U+FFFD
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(Utf8::decode(bytes), text) << bytes.toHex().toStdString();
}

TEST(BoundedOutput, KeepsTheLastBytesWithinTheLimit)
{
    BoundedOutput all;
    BoundedOutput tail(5);
    for (const char *piece : {"abc", "defg", "h", "ijklmnop", "q"}) {
        all.append(piece);
        tail.append(piece);
    }
    EXPECT_EQ(all.bytes(), "abcdefghijklmnopq");
    EXPECT_FALSE(all.isTruncated());
    EXPECT_EQ(tail.bytes(), "mnopq");
    EXPECT_EQ(tail.totalBytes(), 17);
    EXPECT_TRUE(tail.isTruncated());
}
