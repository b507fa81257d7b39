#include "mcp/mcpsessiontoken.h"

namespace kestrune::MCPSessionToken {

bool equals(QStringView presented, QStringView expected)
{
    // Every character of the expected token is visited whatever the presented one holds; only
    // the lengths, which a token's format fixes anyway, may end the comparison early.
    char16_t difference = presented.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char16_t offered = i < presented.size() ? presented[i].unicode() : 0;
        difference |= char16_t(offered ^ expected[i].unicode());
    }
    return difference == 0;
}

} // namespace kestrune::MCPSessionToken
