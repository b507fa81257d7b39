#pragma once

#include <QLoggingCategory>

namespace kestrune {

// The tool server's own log ("net.kestrune.mcp", category "MCPServer"). Session tokens never
// appear in it: lines write the word redacted in their place.
Q_DECLARE_LOGGING_CATEGORY(mcpLog)

} // namespace kestrune
