#include "core/boundedoutput.h"

namespace kestrune {

void BoundedOutput::append(QByteArrayView bytes)
{
    m_total += bytes.size();
    if (m_limit && bytes.size() >= *m_limit) {
        m_bytes = bytes.last(*m_limit).toByteArray();
        return;
    }
    m_bytes.append(bytes);
    if (m_limit && m_bytes.size() > 2 * *m_limit)
        m_bytes.remove(0, m_bytes.size() - *m_limit);
}

QByteArray BoundedOutput::bytes() const
{
    if (m_limit && m_bytes.size() > *m_limit)
        return m_bytes.last(*m_limit);
    return m_bytes;
}

} // namespace kestrune
