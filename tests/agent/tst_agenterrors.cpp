#include "agent/agenterror.h"
#include "agent/claudesessionerrorcodemapping.h"
#include "agent/codexsessionerrorcodemapping.h"
#include "agent/sessionerror.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace kestrune;
using Code = SessionError::Code;

TEST(AgentError, UserFacingTexts)
{
    struct Case { AgentError error; const char *text; };
    const Case cases[] = {
        {{AgentError::BinaryNotFound{}}, "Agent binary not found."},
        {{AgentError::BinaryNotFound{{"/a", "/b"}}}, "Agent binary not found. Searched: /a, /b"},
        {{AgentError::ProcessLaunchFailed{"no such file"}}, "Failed to launch agent process: no such file"},
        {{AgentError::ProcessExitedUnexpectedly{-9}}, "Agent process exited unexpectedly with code -9"},
        {{AgentError::StdinWriteFailed{"broken pipe"}}, "Failed to write to agent stdin: broken pipe"},
        {{AgentError::InvalidStreamData{"bad line"}}, "Invalid stream data: bad line"},
        {{AgentError::IncompleteUserInputAnswers{{"Which?", "Why?"}}},
         "Answer every pending question before continuing: Which?, Why?"},
        {{AgentError::StaleUserInputResponse{"r1", "r2"}},
         "That answer belongs to an older question. Answer the currently displayed question instead."},
        {{AgentError::CommitGenerationFailed{"Not supported by Codex"}},
         "Failed to generate commit message: Not supported by Codex"},
        {{AgentError::UnsupportedContinuation{"thread gone"}},
         "This conversation cannot be continued with its original identity: thread gone"},
        {{AgentError::SessionNotStarted{}}, "Agent session has not been started"},
        {{AgentError::UserInputPending{}}, "Answer the pending question before sending another message"},
        {{AgentError::NoPendingUserInput{}}, "There is no pending question to answer"},
        {{AgentError::ProcessNotRunning{}}, "Agent process is not running"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
}

TEST(SessionErrorCode, TextFormsInOrder)
{
    const QStringList expected = {"Rate_Limit", "Api_Overloaded", "Authentication", "Billing",
                                  "Invalid_Request", "Context_Length", "Max_Turns", "Tool_Error",
                                  "Stdin_Write_Failed", "Process_Exit", "Recovery_Failed",
                                  "Backend_Start_Failed", "Other"};
    QStringList texts;
    for (Code code : allCases<Code>())
        texts.append(toRawValue(code));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(fromRawValue<Code>(u"Rate_Limit"), Code::rateLimit);
    EXPECT_EQ(fromRawValue<Code>(u"rate_limit"), std::nullopt);
}

TEST(SessionErrorCode, FromHTTPStatus)
{
    const std::pair<std::optional<int>, std::optional<Code>> cases[] = {
        {std::nullopt, std::nullopt}, {400, Code::invalidRequest}, {401, Code::authentication},
        {403, Code::authentication}, {402, Code::billing},         {413, Code::contextLength},
        {429, Code::rateLimit},      {503, Code::apiOverloaded},   {529, Code::apiOverloaded},
        {500, std::nullopt},         {404, std::nullopt},
    };
    for (const auto &[status, code] : cases)
        EXPECT_EQ(SessionError::codeForHTTPStatus(status), code) << status.value_or(-1);
}

TEST(SessionErrorCode, MostSpecificWins)
{
    EXPECT_EQ(SessionError::mostSpecific({Code::rateLimit, Code::apiOverloaded}), Code::apiOverloaded);
    EXPECT_EQ(SessionError::mostSpecific({Code::apiOverloaded, Code::rateLimit}), Code::apiOverloaded);
    EXPECT_EQ(SessionError::mostSpecific({Code::maxTurns, Code::authentication}), Code::authentication);
    EXPECT_EQ(SessionError::mostSpecific({Code::processExit, Code::stdinWriteFailed}), Code::processExit);
    EXPECT_EQ(SessionError::mostSpecific({Code::stdinWriteFailed, Code::processExit}), Code::stdinWriteFailed);
    EXPECT_EQ(SessionError::mostSpecific({std::nullopt, Code::other, std::nullopt}), Code::other);
    EXPECT_EQ(SessionError::mostSpecific({Code::other, Code::toolError, Code::contextLength, Code::billing}),
              Code::contextLength);
    EXPECT_EQ(SessionError::mostSpecific({std::nullopt, std::nullopt}), std::nullopt);
}

TEST(SessionErrorCode, FailureAndResolution)
{
    using Failure = SessionError::Failure;
    EXPECT_EQ(SessionError::failure(AgentError{AgentError::ProcessExitedUnexpectedly{137}}, Code::other),
              (Failure{Code::processExit, 137}));
    EXPECT_EQ(SessionError::failure(AgentError{AgentError::StdinWriteFailed{"x"}}, Code::backendStartFailed),
              (Failure{Code::stdinWriteFailed, std::nullopt}));
    EXPECT_EQ(SessionError::failure(AgentError{AgentError::ProcessNotRunning{}}, Code::other),
              (Failure{Code::stdinWriteFailed, std::nullopt}));
    EXPECT_EQ(SessionError::failure(AgentError{AgentError::BinaryNotFound{}}, Code::backendStartFailed),
              (Failure{Code::backendStartFailed, std::nullopt}));
    EXPECT_EQ(SessionError::failure(std::nullopt, Code::other), (Failure{Code::other, std::nullopt}));

    using Kind = SessionError::Kind;
    EXPECT_EQ(SessionError::resolved(Code::billing, Kind::signInRequired), Code::authentication);
    EXPECT_EQ(SessionError::resolved(std::nullopt, Kind::fatal), Code::other);
    EXPECT_EQ(SessionError::resolved(Code::other, Kind::rateLimit), Code::rateLimit);
    EXPECT_EQ(SessionError::resolved(Code::toolError, Kind::rateLimit), Code::toolError);
}

static QJsonValue jsonValue(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST(CodexSessionErrorCodeMapping, ClassifiesVariantsAndStatuses)
{
    using CodexSessionErrorCodeMapping::Classification;
    struct Case { const char *json; std::optional<Classification> expected; };
    const Case cases[] = {
        {R"("contextWindowExceeded")", Classification{Code::contextLength, std::nullopt}},
        {R"("organizationSpendLimitExceeded")", Classification{Code::rateLimit, std::nullopt}},
        {R"({"badRequest":{"httpStatusCode":429}})", Classification{Code::rateLimit, 429}},
        {R"({"sandboxError":{"httpStatusCode":500}})", Classification{Code::toolError, 500}},
        {R"({"responseStreamFailed":{"httpStatusCode":401}})", Classification{Code::authentication, 401}},
        {R"({"somethingNew":{}})", Classification{std::nullopt, std::nullopt}},
        {R"("somethingNew")", Classification{std::nullopt, std::nullopt}},
        {R"({"badRequest":{"httpStatusCode":"429"}})", Classification{Code::invalidRequest, std::nullopt}},
        {R"({"badRequest":{"httpStatusCode":429.5}})", Classification{Code::invalidRequest, std::nullopt}},
        {R"({"serverOverloaded":null})", Classification{Code::apiOverloaded, std::nullopt}},
        // Several keys: the one that sorts first names the variant.
        {R"({"unauthorized":{},"badRequest":{}})", Classification{Code::invalidRequest, std::nullopt}},
        {R"({})", std::nullopt},
        {R"(42)", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodexSessionErrorCodeMapping::classify(jsonValue(c.json)), c.expected) << c.json;
    EXPECT_EQ(CodexSessionErrorCodeMapping::classify(QJsonValue(QJsonValue::Undefined)), std::nullopt);
    EXPECT_EQ(CodexSessionErrorCodeMapping::variant(jsonValue(R"({"a":1})"))->payload, std::nullopt);
}

TEST(ClaudeSessionErrorCodeMapping, ErrorTypes)
{
    const std::pair<const char *, std::optional<Code>> cases[] = {
        {"rate_limit", Code::rateLimit},          {"rate_limit_error", Code::rateLimit},
        {"overloaded", Code::apiOverloaded},      {"overloaded_error", Code::apiOverloaded},
        {"api_overloaded", Code::apiOverloaded},  {"authentication_failed", Code::authentication},
        {"authentication_error", Code::authentication}, {"permission_error", Code::authentication},
        {"billing_error", Code::billing},         {"invalid_request", Code::invalidRequest},
        {"invalid_request_error", Code::invalidRequest}, {"request_too_large", Code::contextLength},
        {"prompt_too_long", Code::contextLength}, {"error_max_turns", Code::maxTurns},
        {"Rate_Limit", std::nullopt},             {"api_error", std::nullopt},
    };
    for (const auto &[type, code] : cases)
        EXPECT_EQ(ClaudeSessionErrorCodeMapping::code(QString::fromLatin1(type)), code) << type;
    EXPECT_EQ(ClaudeSessionErrorCodeMapping::code(std::nullopt), std::nullopt);
}
