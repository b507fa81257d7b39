#include "backends/acp/acpjsonstream.h"

#include "core/kestrunelogger.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kestrune {

static const KestruneLogger &streamLog()
{
    static const KestruneLogger logger(QStringLiteral("ACPJSONStream"));
    return logger;
}

void ACPJSONStream::clear()
{
    m_buffer.clear();
    m_scan = {};
}

qsizetype ACPJSONStream::scanToObjectEnd(qsizetype start, ScanState &state) const
{
    if (state.scanned == 0)
        state = {1, 1, false, false}; // past the opening brace
    const char *bytes = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    for (qsizetype i = start + state.scanned; i < size; ++i) {
        const char byte = bytes[i];
        if (state.inString) {
            if (state.escaped)
                state.escaped = false;
            else if (byte == '\\')
                state.escaped = true;
            else if (byte == '"')
                state.inString = false;
        } else if (byte == '"') {
            state.inString = true;
        } else if (byte == '{') {
            ++state.depth;
        } else if (byte == '}' && --state.depth == 0) {
            state = {};
            return i + 1;
        }
    }
    state.scanned = size - start;
    return -1;
}

QList<QJsonObject> ACPJSONStream::append(QByteArrayView data)
{
    m_buffer.append(data);
    QList<QJsonObject> objects;
    qsizetype position = 0;
    for (;;) {
        // Everything before the next object is junk; so is a buffer without one.
        const qsizetype open = m_buffer.indexOf('{', position);
        if (open < 0) {
            position = m_buffer.size();
            break;
        }
        if (open != position)
            m_scan = {}; // only the head object carries a scan state
        position = open;
        const qsizetype end = scanToObjectEnd(position, m_scan);
        if (end < 0)
            break;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(m_buffer.constData() + position, end - position), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            objects.append(document.object());
        } else {
            // Delivery goes on past it; its text may hold anything, so only its size is logged.
            streamLog().warning([size = end - position]() -> QString {
                return QStringLiteral("Skipped agent output of %1 bytes that is not a JSON object")
                    .arg(size);
            });
        }
        position = end;
    }
    m_buffer.remove(0, position);
    return objects;
}

} // namespace kestrune
