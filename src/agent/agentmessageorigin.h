#pragma once

#include "agent/sessionstate/crowdmessagepayload.h"
#include "agent/sessionstate/fixissuespayload.h"
#include "agent/sessionstate/questionanswerpayload.h"
#include "agent/sessionstate/reviewcommentspayload.h"
#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>

#include <variant>

namespace kestrune {

// Why a user message was sent when the user did not simply type it: a feature of the workspace
// sent it on the user's behalf, or the system sent it by itself (`internalPlumbing`).
//
// JSON: an object with exactly one member named after the case; its value is an object holding
// the payload under "_0", or an empty object for `internalPlumbing`.
struct AgentMessageOrigin
{
    enum class Kind { fixIssues, reviewComments, questionAnswer, crowd, internalPlumbing };

    struct InternalPlumbing
    {
        bool operator==(const InternalPlumbing &) const = default;
    };

    // In the order of Kind.
    std::variant<FixIssuesPayload, ReviewCommentsPayload, QuestionAnswerPayload,
                 CrowdMessagePayload, InternalPlumbing>
        value;

    static AgentMessageOrigin fixIssues(FixIssuesPayload payload) { return {std::move(payload)}; }
    static AgentMessageOrigin reviewComments(ReviewCommentsPayload payload)
    {
        return {std::move(payload)};
    }
    static AgentMessageOrigin questionAnswer(QuestionAnswerPayload payload)
    {
        return {std::move(payload)};
    }
    static AgentMessageOrigin crowd(CrowdMessagePayload payload) { return {std::move(payload)}; }
    static AgentMessageOrigin internalPlumbing() { return {InternalPlumbing()}; }

    Kind kind() const { return Kind(value.index()); }
    bool isInternalPlumbing() const { return kind() == Kind::internalPlumbing; }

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
