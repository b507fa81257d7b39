#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace kestrune {

// The bytes of one output stream, or only its last `limit` bytes when a limit is given, so a
// chatty child cannot grow memory without bound. Not thread-safe.
class BoundedOutput
{
public:
    explicit BoundedOutput(std::optional<qsizetype> limit = std::nullopt) : m_limit(limit) {}

    void append(QByteArrayView bytes);
    // Everything kept: all bytes, or the last `limit` of them.
    QByteArray bytes() const;
    qint64 totalBytes() const { return m_total; }
    bool isTruncated() const { return m_limit && m_total > *m_limit; }

private:
    std::optional<qsizetype> m_limit;
    QByteArray m_bytes; // up to twice the limit, trimmed in one go to keep appends cheap
    qint64 m_total = 0;
};

} // namespace kestrune
