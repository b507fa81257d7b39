#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>

namespace kestrune {

// Why a user message was sent when the user did not simply type it: a feature of the workspace
// sent it on the user's behalf, or the system sent it by itself (`internalPlumbing`).
//
// JSON: an object with exactly one member named after the case; its value is an object holding
// the payload under "_0", or an empty object for `internalPlumbing`.
struct AgentMessageOrigin
{
    enum class Kind { fixIssues, reviewComments, questionAnswer, crowd, internalPlumbing };

    Kind kind = Kind::internalPlumbing;
    // The payload of the four data-carrying cases as its JSON object; empty for
    // `internalPlumbing`. The typed payload records belong to the message model.
    QJsonObject payload;

    static AgentMessageOrigin internalPlumbingOrigin() { return {}; }
    static AgentMessageOrigin withPayload(Kind kind, QJsonObject payload);

    bool isInternalPlumbing() const { return kind == Kind::internalPlumbing; }

    static JsonResult<AgentMessageOrigin> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentMessageOrigin &) const = default;
};

template<>
struct RawValues<AgentMessageOrigin::Kind>
{
    using E = AgentMessageOrigin::Kind;
    static constexpr std::array values{
        std::pair{E::fixIssues, "fixIssues"},
        std::pair{E::reviewComments, "reviewComments"},
        std::pair{E::questionAnswer, "questionAnswer"},
        std::pair{E::crowd, "crowd"},
        std::pair{E::internalPlumbing, "internalPlumbing"},
    };
};

} // namespace kestrune
