#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>

namespace kestrune {

// Cuts whole top-level JSON objects out of an agent's chunked standard output. Objects are found
// by their braces, not by line ends, so pretty-printed objects and several objects on one line
// both split; anything before an object's "{" (a banner, a log line, array brackets, commas) is
// dropped. A balanced object that does not parse is dropped and logged, and the objects after it
// keep coming. Not thread-safe: its owner serialises the calls.
class ACPJSONStream
{
public:
    // Appends the bytes and returns every object completed by them, in arrival order.
    QList<QJsonObject> append(QByteArrayView data);

    // Bytes held: at most the head of one object still incomplete.
    qsizetype bufferedByteCount() const { return m_buffer.size(); }
    void clear();

private:
    // Where the brace scan of the incomplete object at the head of the buffer stopped, so each
    // byte is scanned once however many chunks an object arrives in.
    struct ScanState
    {
        qsizetype scanned = 0; // bytes of the object looked at (0: not started)
        qint64 depth = 0;
        bool inString = false;
        bool escaped = false;
    };

    // The position just after the "}" closing the object that opens at `start`, or none when
    // the buffer ends first; `state` carries the scan across calls.
    qsizetype scanToObjectEnd(qsizetype start, ScanState &state) const;

    QByteArray m_buffer;
    ScanState m_scan;
};

} // namespace kestrune
