#include "mcp/mcptoolpromptcatalogprovider.h"

#include "chat/prompts.h"

namespace kestrune::MCPToolPromptCatalogProvider {

std::expected<MCPToolPromptCatalog, MCPToolPromptCatalogError> load()
{
    return MCPToolPromptCatalog::fromJsonString(Prompts::mcpToolPrompts());
}

} // namespace kestrune::MCPToolPromptCatalogProvider
