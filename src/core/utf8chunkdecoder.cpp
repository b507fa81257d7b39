#include "core/utf8chunkdecoder.h"

#include "core/utf8.h"

namespace kestrune {

qsizetype Utf8ChunkDecoder::completePrefixLength(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    qsizetype lead = size - 1;
    int continuations = 0;
    while (lead >= 0 && continuations < 3 && (uchar(bytes[lead]) & 0xC0) == 0x80) {
        --lead;
        ++continuations;
    }
    if (lead < 0)
        return size;
    const uchar byte = uchar(bytes[lead]);
    const int needed = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    return needed > continuations ? lead : size;
}

QString Utf8ChunkDecoder::decode(QByteArrayView chunk)
{
    if (m_pending.isEmpty()) {
        const qsizetype complete = completePrefixLength(chunk);
        m_pending = chunk.sliced(complete).toByteArray();
        return Utf8::decode(chunk.first(complete));
    }
    m_pending.append(chunk);
    const qsizetype complete = completePrefixLength(m_pending);
    const QString text = Utf8::decode(QByteArrayView(m_pending).first(complete));
    m_pending.remove(0, complete);
    return text;
}

QString Utf8ChunkDecoder::finish()
{
    const QString text = Utf8::decode(m_pending);
    m_pending.clear();
    return text;
}

} // namespace kestrune
