#pragma once

#include "agent/agentjsonvalue.h"
#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrune {

// One large part of a message kept in a side file: a thinking block's reasoning, or a tool
// call's input and output.
struct AgentMessageDetail
{
    enum class Kind { reasoning, tool };

    Kind kind = Kind::reasoning;
    std::optional<QString> reasoning;
    std::optional<AgentJSONValue::Object> toolInput;
    std::optional<QString> toolOutput;
    std::optional<bool> toolIsError;

    static AgentMessageDetail reasoningDetail(QString text);
    // An empty input is left absent; the error flag is always present.
    static AgentMessageDetail tool(const AgentJSONValue::Object &input,
                                   std::optional<QString> output, bool isError);

    static JsonResult<AgentMessageDetail> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentMessageDetail &) const = default;
};

template<>
struct RawValues<AgentMessageDetail::Kind>
{
    using E = AgentMessageDetail::Kind;
    static constexpr std::array values{
        std::pair{E::reasoning, "reasoning"},
        std::pair{E::tool, "tool"},
    };
};

} // namespace kestrune
