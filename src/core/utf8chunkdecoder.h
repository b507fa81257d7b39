#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kestrune {

// Decodes UTF-8 that arrives in pieces, so a character cut by a piece's end is decoded whole
// once the rest arrives. Invalid bytes become U+FFFD (Utf8::decode). Not thread-safe.
class Utf8ChunkDecoder
{
public:
    // The text of the pending bytes plus `chunk`, up to a trailing incomplete character, which
    // waits for the next call. Empty when nothing complete is there yet.
    QString decode(QByteArrayView chunk);
    // The bytes still waiting (a character cut off by the end of the stream), with replacement.
    QString finish();

    // The length of `bytes` without a trailing incomplete sequence: a lead byte of a two-, three-
    // or four-byte sequence among the last bytes that fewer continuation bytes follow than it
    // announces. Anything else (complete, or invalid in another way) counts as complete.
    static qsizetype completePrefixLength(QByteArrayView bytes);

private:
    QByteArray m_pending;
};

} // namespace kestrune
