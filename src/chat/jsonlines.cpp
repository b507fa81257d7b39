#include "chat/jsonlines.h"

#include "core/zstdcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QList>

#include <cstring>

namespace kestrune::JSONLines {

static constexpr qint64 maximumDecompressedSize = 512LL * 1024 * 1024;
// The reverse reader of a compressed file keeps this many bytes of its newest lines.
static constexpr qint64 tailWindowBytes = 32LL * 1024 * 1024;
// The emptied slots of dropped lines are removed once more than this many have gathered.
static constexpr qsizetype tailWindowCompaction = 1024;

static bool isCompressed(const QString &path)
{
    return QFileInfo(path).suffix() == u"zst";
}

static std::optional<QJsonObject> objectOnLine(QByteArrayView line)
{
    if (line.isEmpty())
        return std::nullopt;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Calls `step` with each line of `bytes`, the piece after the last line feed included, until
// it returns false.
template <typename Step>
static void forEachLine(QByteArrayView bytes, Step &&step)
{
    qsizetype start = 0;
    while (true) {
        const void *feed = std::memchr(bytes.data() + start, '\n', size_t(bytes.size() - start));
        const qsizetype end = feed ? static_cast<const char *>(feed) - bytes.data() : bytes.size();
        if (!step(bytes.sliced(start, end - start)) || !feed)
            return;
        start = end + 1;
    }
}

// Cuts lines from decompressed chunks as they arrive, holding at most one partial line.
class LineCutter
{
public:
    using Step = std::function<bool(QByteArrayView line)>;

    explicit LineCutter(Step step)
        : m_step(std::move(step))
    {
    }

    ZstdDecompressionControl consume(QByteArrayView chunk)
    {
        qsizetype start = 0;
        while (true) {
            const void *feed
                = std::memchr(chunk.data() + start, '\n', size_t(chunk.size() - start));
            if (!feed) {
                m_pending.append(chunk.sliced(start));
                return ZstdDecompressionControl::continue_;
            }
            const qsizetype end = static_cast<const char *>(feed) - chunk.data();
            if (!handOn(chunk.sliced(start, end - start))) {
                m_stopped = true;
                return ZstdDecompressionControl::stop;
            }
            start = end + 1;
        }
    }

    bool stopped() const { return m_stopped; }
    // The bytes after the last line feed seen so far.
    QByteArrayView pending() const { return m_pending; }

private:
    bool handOn(QByteArrayView bytes)
    {
        if (m_pending.isEmpty())
            return m_step(bytes);
        m_pending.append(bytes);
        const bool goOn = m_step(m_pending);
        m_pending.resize(0);
        return goOn;
    }

    Step m_step;
    QByteArray m_pending;
    bool m_stopped = false;
};

// The compressed bytes of a file, memory-mapped where the file allows it.
struct CompressedInput
{
    QFile file;
    QByteArray copy;
    QByteArrayView bytes;
};

static std::expected<void, Error> openCompressed(const QString &path, CompressedInput &input)
{
    input.file.setFileName(path);
    if (!input.file.open(QIODevice::ReadOnly))
        return std::unexpected(FileError{input.file.errorString()});
    if (input.file.size() == 0)
        return {};
    if (uchar *mapped = input.file.map(0, input.file.size())) {
        input.bytes = QByteArrayView(mapped, input.file.size());
        return {};
    }
    input.file.unsetError();
    input.copy = input.file.readAll();
    if (input.file.error() != QFileDevice::NoError)
        return std::unexpected(FileError{input.file.errorString()});
    input.bytes = input.copy;
    return {};
}

static std::expected<QByteArray, Error> readPlain(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(FileError{file.errorString()});
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(FileError{file.errorString()});
    if (!bytes.isValidUtf8())
        return std::unexpected(ReadError::notUTF8);
    return bytes;
}

// Decompresses the file at `path` through `cutter`, which hands each complete line on.
static std::expected<void, Error> decompressLines(const QString &path, LineCutter &cutter)
{
    CompressedInput input;
    if (auto opened = openCompressed(path, input); !opened)
        return opened;
    const auto decompressed = ZstdCodec(maximumDecompressedSize)
                                  .decompress(input.bytes, [&cutter](QByteArrayView chunk) {
                                      return cutter.consume(chunk);
                                  });
    if (!decompressed)
        return std::unexpected(decompressed.error());
    return {};
}

std::expected<void, Error> forEachObject(const QString &path, const Visitor &visit)
{
    const auto visitLine = [&visit](QByteArrayView line) {
        const auto object = objectOnLine(line);
        return !object || visit(*object);
    };
    if (!isCompressed(path)) {
        const auto bytes = readPlain(path);
        if (!bytes)
            return std::unexpected(bytes.error());
        forEachLine(*bytes, visitLine);
        return {};
    }
    LineCutter cutter(visitLine);
    if (auto decompressed = decompressLines(path, cutter); !decompressed)
        return decompressed;
    if (!cutter.stopped() && !cutter.pending().isEmpty())
        visitLine(cutter.pending());
    return {};
}

// The newest lines of a stream whose total size is at most tailWindowBytes, or the newest line
// alone when it is larger. Dropped lines are released at once.
class TailWindow
{
public:
    void append(QByteArrayView line)
    {
        m_lines.append(line.toByteArray());
        m_total += line.size();
        while (m_total > tailWindowBytes && m_lines.size() - m_head >= 2) {
            m_total -= m_lines[m_head].size();
            m_lines[m_head] = QByteArray();
            ++m_head;
            m_droppedLines = true;
        }
        if (m_head > tailWindowCompaction) {
            m_lines.remove(0, m_head);
            m_head = 0;
        }
    }

    bool droppedLines() const { return m_droppedLines; }

    // Offers the kept lines from the newest to the oldest; true when one was taken.
    bool offerNewestFirst(const std::function<bool(const QJsonObject &)> &offer) const
    {
        for (qsizetype i = m_lines.size() - 1; i >= m_head; --i) {
            const auto object = objectOnLine(m_lines[i]);
            if (object && offer(*object))
                return true;
        }
        return false;
    }

private:
    QList<QByteArray> m_lines;
    qsizetype m_head = 0;
    qint64 m_total = 0;
    bool m_droppedLines = false;
};

static void offerCompressedFromEnd(const QString &path,
                                   const std::function<bool(const QJsonObject &)> &offer)
{
    TailWindow window;
    LineCutter cutter([&window](QByteArrayView line) {
        window.append(line);
        return true;
    });
    // A corrupt or truncated stream ends the window quietly.
    (void)decompressLines(path, cutter);
    if (!cutter.pending().isEmpty())
        window.append(cutter.pending());
    if (window.offerNewestFirst(offer) || !window.droppedLines())
        return;
    // The match, if any, is among the dropped lines: the last one offered is the newest.
    (void)forEachObject(path, [&offer](const QJsonObject &object) {
        offer(object);
        return true;
    });
}

void offerObjects(const QString &path, bool reverse,
                  const std::function<bool(const QJsonObject &object)> &offer)
{
    if (isCompressed(path)) {
        if (reverse) {
            offerCompressedFromEnd(path, offer);
            return;
        }
        (void)forEachObject(path, [&offer](const QJsonObject &object) { return !offer(object); });
        return;
    }
    const auto bytes = readPlain(path);
    if (!bytes)
        return;
    if (!reverse) {
        forEachLine(*bytes, [&offer](QByteArrayView line) {
            const auto object = objectOnLine(line);
            return !object || !offer(*object);
        });
        return;
    }
    QList<QByteArrayView> lines;
    forEachLine(*bytes, [&lines](QByteArrayView line) {
        lines.append(line);
        return true;
    });
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const auto object = objectOnLine(*line);
        if (object && offer(*object))
            return;
    }
}

} // namespace kestrune::JSONLines
