#include "core/linesplitter.h"

#include <utility>

namespace kestrune {

QList<QByteArray> LineSplitter::append(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype feed = bytes.indexOf('\n'); feed >= 0; feed = bytes.indexOf('\n', start)) {
        if (m_pending.isEmpty()) {
            lines.append(bytes.sliced(start, feed - start).toByteArray());
        } else {
            m_pending.append(bytes.sliced(start, feed - start));
            lines.append(std::exchange(m_pending, {}));
        }
        start = feed + 1;
    }
    m_pending.append(bytes.sliced(start));
    return lines;
}

std::optional<QByteArray> LineSplitter::finish()
{
    if (m_pending.isEmpty())
        return std::nullopt;
    return std::exchange(m_pending, {});
}

} // namespace kestrune
