#pragma once

#include "backends/acp/acplaunchresolutioncontext.h"
#include "backends/acp/acpmcpdescriptor.h"

#include <expected>

namespace kestrune {

enum class ACPMCPTemplateResolutionError {
    missingRequiredMCPURL,
    missingRequiredMCPBridgeExecutable
};

QString errorDescription(ACPMCPTemplateResolutionError error);

// Turns a definition's tool-server template into the session's server entry. Only
// "${mcp.url}", "${mcp.bridgeExecutable}" and "${settings.<key>}" are replaced; everything else
// stays literal. A template that is not required degrades to no server when the URL or the
// bridge is missing. Pure functions; any thread.
namespace ACPMCPTemplateResolver {

std::expected<ACPMCPDescriptor, ACPMCPTemplateResolutionError>
resolve(const ACPProviderDefinition::MCPTemplate &mcpTemplate,
        const ACPLaunchResolutionContext &context);

} // namespace ACPMCPTemplateResolver

} // namespace kestrune
