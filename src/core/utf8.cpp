#include "core/utf8.h"

#include <QStringDecoder>

namespace kestrune::Utf8 {

// The range the second byte of a sequence led by `lead` must fall in, and the sequence's
// length; length 0 for a byte that cannot start a sequence.
struct Lead
{
    int length;
    uchar low;
    uchar high;
};

static Lead leadOf(uchar byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

static QString decodeReplacingMaximalSubparts(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const uchar byte = uchar(bytes[i]);
        if (byte < 0x80) {
            text.append(QChar(byte));
            ++i;
            continue;
        }
        const Lead lead = leadOf(byte);
        qsizetype next = i + 1;
        int matched = 1;
        char32_t codePoint = byte & (0x7F >> lead.length);
        while (matched < lead.length && next < size) {
            const uchar continuation = uchar(bytes[next]);
            if (continuation < (matched == 1 ? lead.low : 0x80)
                || continuation > (matched == 1 ? lead.high : 0xBF)) {
                break;
            }
            codePoint = (codePoint << 6) | (continuation & 0x3F);
            ++matched;
            ++next;
        }
        if (lead.length == 0 || matched < lead.length) {
            // The lead and the continuation bytes that fitted form one maximal subpart.
            text.append(QChar(QChar::ReplacementCharacter));
        } else if (QChar::requiresSurrogates(codePoint)) {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            text.append(QChar(char16_t(codePoint)));
        }
        i = next;
    }
    return text;
}

QString decode(QByteArrayView bytes)
{
    // Qt's decoder is fast but replaces invalid input byte by byte, so it is used only when it
    // finds nothing to replace (stateless: a cut sequence at the end counts as invalid).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    return decodeReplacingMaximalSubparts(bytes);
}

} // namespace kestrune::Utf8
