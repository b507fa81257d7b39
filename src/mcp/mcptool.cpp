#include "mcp/mcptool.h"

namespace kestrune {

MCPValue::Object MCPToolResult::toResultObject() const
{
    MCPValue::Object textItem{{QStringLiteral("type"), MCPValue::string(QStringLiteral("text"))},
                              {QStringLiteral("text"), MCPValue::string(text)}};
    MCPValue::Object result{
        {QStringLiteral("content"), MCPValue::array({MCPValue::object(std::move(textItem))})},
        {QStringLiteral("isError"), MCPValue::boolean(isError)}};
    if (structuredContent)
        result.insert(QStringLiteral("structuredContent"), *structuredContent);
    return result;
}

} // namespace kestrune
