#include "agent/agentinternalmessage.h"

namespace kestrune::AgentInternalMessage {

bool isInternal(const QString &text)
{
    return text.trimmed().endsWith(u"<!-- kestrune:internal -->")
        || text.startsWith(u"[KESTRUNE_INTERNAL");
}

} // namespace kestrune::AgentInternalMessage
