#include "mcp/mcptoolpromptcatalogerror.h"

namespace kestrune {

QString MCPToolPromptCatalogError::description() const
{
    const QString list = u'[' + m_entries.join(QStringLiteral(", ")) + u']';
    switch (m_kind) {
    case Kind::missingKeys:
        return QStringLiteral("missingKeys(") + list + u')';
    case Kind::missingPlaceholders:
        return QStringLiteral("missingPlaceholders(") + list + u')';
    case Kind::invalidJSON:
        break;
    }
    return QStringLiteral("invalidJSON");
}

} // namespace kestrune
