#include "mcp/mcpquestion.h"

namespace kestrune {

AgentStreamEvent::StructuredQuestion MCPQuestion::structuredQuestion() const
{
    AgentStreamEvent::StructuredQuestion structured{question, header, {}, multiSelect};
    for (const MCPQuestionOption &option : options)
        structured.options.append({option.label, option.description});
    return structured;
}

} // namespace kestrune
