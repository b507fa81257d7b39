#include "agent/agentinternalmessage.h"

namespace kestrune::AgentInternalMessage {

static constexpr char16_t marker[] = u"<!-- kestrune:internal -->";

QString internalSentinel()
{
    return u'\n' + QString::fromUtf16(marker);
}

QString legacyPrefix()
{
    return QStringLiteral("[KESTRUNE_INTERNAL");
}

QString legacySpacedPrefix()
{
    return QStringLiteral("[KESTRUNE_INTERNAL] ");
}

bool isInternal(const QString &text)
{
    return text.trimmed().endsWith(QStringView(marker)) || text.startsWith(legacyPrefix());
}

QString marked(const QString &text)
{
    const QString sentinel = internalSentinel();
    return text.endsWith(sentinel) ? text : text + sentinel;
}

} // namespace kestrune::AgentInternalMessage
