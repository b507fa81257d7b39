#include "mcp/mcplog.h"

namespace kestrune {

Q_LOGGING_CATEGORY(mcpLog, "net.kestrune.mcp.MCPServer")

} // namespace kestrune
