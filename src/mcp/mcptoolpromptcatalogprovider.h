#pragma once

#include "mcp/mcptoolpromptcatalog.h"

#include <expected>

namespace kestrune::MCPToolPromptCatalogProvider {

// The catalog of the "mcp-tool-prompts" template; its validation errors pass through.
std::expected<MCPToolPromptCatalog, MCPToolPromptCatalogError> load();

} // namespace kestrune::MCPToolPromptCatalogProvider
