#include "claudetestsupport.h"

#include "backends/claude/agentprocessconfiguration.h"
#include "backends/claude/agentstreamwriter.h"
#include "backends/claude/claudeturncostledger.h"
#include "chat/prompts.h"
#include "support/testsupport.h"

#include <QJsonDocument>

using namespace kestrune;

static const QStringList fixedArguments{
    u"--input-format"_qs, u"stream-json"_qs, u"--output-format"_qs, u"stream-json"_qs,
    u"--verbose"_qs, u"--include-partial-messages"_qs, u"--permission-prompt-tool=stdio"_qs};

TEST(AgentProcessConfiguration, ArgumentsInTheirFixedOrder)
{
    AgentProcessConfiguration configuration;
    EXPECT_EQ(configuration.arguments(), fixedArguments);

    configuration.sessionID = u"s1"_qs;
    configuration.permissionMode = QString();
    configuration.allowedTools = {u"Read"_qs, u"Bash(git *)"_qs, u"Edit"_qs};
    configuration.additionalDirectories = {u"/a b"_qs};
    configuration.maxTurns = 4;
    configuration.maxBudgetUSD = 3;
    configuration.model = u"claude-opus-4-6[1m]"_qs;
    configuration.effort = u"high"_qs;
    configuration.systemPromptAppend = u"Be brief; \"quoted\""_qs;
    configuration.additionalArguments = {u"--debug"_qs};
    const QStringList options{u"--resume"_qs, u"s1"_qs, u"--permission-mode"_qs, QString(),
                                u"--allowedTools"_qs, u"Read"_qs, u"--allowedTools"_qs,
                                u"Bash(git *)"_qs, u"--allowedTools"_qs, u"Edit"_qs,
                                u"--add-dir"_qs, u"/a b"_qs, u"--max-turns"_qs, u"4"_qs,
                                u"--max-budget-usd"_qs, u"3.0"_qs, u"--model"_qs,
                                u"claude-opus-4-6[1m]"_qs, u"--effort"_qs, u"high"_qs,
                                u"--append-system-prompt"_qs, u"Be brief; \"quoted\""_qs,
                                u"--debug"_qs};
    EXPECT_EQ(configuration.arguments(), fixedArguments + options);

    configuration.maxBudgetUSD = 2.5;
    EXPECT_TRUE(configuration.arguments().join(u' ').contains(u"--max-budget-usd 2.5 "_qs));
    EXPECT_EQ(configuration.withSessionID(u"s2"_qs).arguments().mid(7, 2),
              (QStringList{u"--resume"_qs, u"s2"_qs}));
    EXPECT_FALSE(configuration.withSessionID(std::nullopt).arguments().contains(u"--resume"_qs));
    EXPECT_EQ(configuration.withSessionID(std::nullopt).model, configuration.model);
}

TEST(ClaudeModelID, CommandLineForm)
{
    EXPECT_EQ(ClaudeModelID::cliArgument(u"claude-opus-4-6[1m]"_qs, false), u"claude-opus-4-6"_qs);
    EXPECT_EQ(ClaudeModelID::cliArgument(u"claude-opus-4-6[1m]"_qs, true), u"claude-opus-4-6[1m]"_qs);
    EXPECT_EQ(ClaudeModelID::cliArgument(u"claude-opus-4-6"_qs, true), u"claude-opus-4-6[1m]"_qs);
    EXPECT_EQ(ClaudeModelID::cliArgument(QString(), true), QString());
    EXPECT_EQ(ClaudeModelID::cliArgument(u"[x]"_qs, true), QString());
}

static QJsonObject decoded(const QByteArray &line)
{
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    return QJsonDocument::fromJson(line).object();
}

TEST(AgentStreamWriter, UserTurns)
{
    const QString text = u"line one\n\"quoted\" \u00e9t\u00e9 \U0001F600"_qs;
    const QJsonObject plain = decoded(AgentStreamWriter::encodeUserMessage(text, {}));
    EXPECT_EQ(plain.value(u"type"_qs).toString(), u"user"_qs);
    EXPECT_EQ(plain.value(u"message"_qs)[u"content"_qs][0][u"text"_qs].toString(), text);
    EXPECT_EQ(plain.value(u"message"_qs)[u"role"_qs].toString(), u"user"_qs);
    EXPECT_EQ(plain.value(u"message"_qs)[u"content"_qs].toArray().size(), 1);

    AgentAttachment first;
    first.storedURL = u"/store/a.png"_qs;
    AgentAttachment second;
    second.storedURL = u"/store/b.txt"_qs;
    const QJsonObject attached
        = decoded(AgentStreamWriter::encodeUserMessage(u"look"_qs, {first, second}));
    EXPECT_EQ(attached.value(u"message"_qs)[u"content"_qs][0][u"text"_qs].toString(),
              Prompts::attachmentPaths(u"/store/a.png\n/store/b.txt"_qs, u"look"_qs));
}

TEST(AgentStreamWriter, PermissionAnswersModesAndRefusals)
{
    const AgentJSONValue::Object input{
        {u"path"_qs, AgentJSONValue::string(u"a.txt"_qs)},
        {u"id"_qs, AgentJSONValue::integer(9007199254740993)},
        {u"nested"_qs, AgentJSONValue::object({{u"list"_qs, AgentJSONValue::array(
                                                               {AgentJSONValue::boolean(true), AgentJSONValue()})}})}};
    const QByteArray allowLine = AgentStreamWriter::encodePermissionResponse(u"r1"_qs, true, input, std::nullopt);
    EXPECT_TRUE(allowLine.contains("9007199254740993"));
    const QJsonObject allow = decoded(allowLine);
    EXPECT_EQ(allow.value(u"type"_qs).toString(), u"control_response"_qs);
    const QJsonObject response = allow.value(u"response"_qs).toObject();
    EXPECT_EQ(response.value(u"subtype"_qs).toString(), u"success"_qs);
    EXPECT_EQ(response.value(u"request_id"_qs).toString(), u"r1"_qs);
    EXPECT_EQ(response.value(u"response"_qs)[u"behavior"_qs].toString(), u"allow"_qs);
    EXPECT_EQ(AgentJSONValue::fromJsonObject(response.value(u"response"_qs)[u"updatedInput"_qs].toObject()), input);

    const QJsonObject deny = decoded(
        AgentStreamWriter::encodePermissionResponse(u"r2"_qs, false, input, std::nullopt));
    EXPECT_EQ(deny.value(u"response"_qs)[u"response"_qs].toObject(),
              (QJsonObject{{u"behavior"_qs, u"deny"_qs}, {u"message"_qs, Prompts::permissionDeniedDefault()}}));
    const QJsonObject denyWithMessage
        = decoded(AgentStreamWriter::encodePermissionResponse(u"r2"_qs, false, {}, u"Not now"_qs));
    EXPECT_EQ(denyWithMessage.value(u"response"_qs)[u"response"_qs][u"message"_qs].toString(), u"Not now"_qs);
    EXPECT_TRUE(AgentStreamWriter::encodePermissionResponse(
                    u"r3"_qs, true, {{u"x"_qs, AgentJSONValue::number(qQNaN())}}, std::nullopt)
                    .isEmpty());

    const QJsonObject mode = decoded(AgentStreamWriter::encodeSetPermissionMode(u"plan"_qs));
    const QJsonObject otherMode = decoded(AgentStreamWriter::encodeSetPermissionMode(u"plan"_qs));
    EXPECT_EQ(mode.value(u"type"_qs).toString(), u"control_request"_qs);
    EXPECT_EQ(mode.value(u"request"_qs).toObject(),
              (QJsonObject{{u"subtype"_qs, u"set_permission_mode"_qs}, {u"mode"_qs, u"plan"_qs}}));
    const QString id = mode.value(u"request_id"_qs).toString();
    EXPECT_TRUE(id.startsWith(u"set-permission-mode-"_qs));
    EXPECT_EQ(id.size(), 20 + 36);
    EXPECT_EQ(id, id.toUpper().replace(u"SET-PERMISSION-MODE-"_qs, u"set-permission-mode-"_qs));
    EXPECT_NE(id, otherMode.value(u"request_id"_qs).toString());

    EXPECT_EQ(decoded(AgentStreamWriter::encodeControlErrorResponse(u"hook-1"_qs, u"No"_qs)),
              test::jsonObject(R"({"type":"control_response","response":{"subtype":"error","request_id":"hook-1","error":"No"}})"));
}

TEST(ClaudeTurnCostLedger, TurnCostsFromRunningTotals)
{
    ClaudeTurnCostLedger fresh;
    EXPECT_DOUBLE_EQ(*fresh.turnCost(0.10, u"S"_qs), 0.10);
    EXPECT_FALSE(fresh.turnCost(std::nullopt, u"S"_qs));
    EXPECT_DOUBLE_EQ(*fresh.turnCost(0.25, u"S"_qs), 0.15);
    EXPECT_DOUBLE_EQ(*fresh.turnCost(0.20, u"S"_qs), 0.20); // below the baseline

    const auto resumed = [](std::optional<QString> version,
                            std::optional<ClaudeTurnCostLedger::ConversationTotal> last) {
        ClaudeTurnCostLedger ledger;
        ledger.lastConversationTotal = last;
        ledger.resetForNewChild(u"S"_qs);
        ledger.cliVersion = version;
        return ledger;
    };
    const ClaudeTurnCostLedger::ConversationTotal lastOfS{u"S"_qs, 0.25};
    const struct
    {
        std::optional<QString> version;
        std::optional<ClaudeTurnCostLedger::ConversationTotal> last;
        double expected;
    } cases[] = {
        {u"2.1.300"_qs, lastOfS, 0.15},
        {std::nullopt, lastOfS, 0.15},
        {u"2.1.277"_qs, lastOfS, 0.15},
        {u"2.1.276"_qs, lastOfS, 0.40},
        {u"2.1.300"_qs, ClaudeTurnCostLedger::ConversationTotal{u"T"_qs, 0.25}, 0},
        {u"2.1.300"_qs, std::nullopt, 0},
    };
    for (const auto &each : cases) {
        ClaudeTurnCostLedger ledger = resumed(each.version, each.last);
        EXPECT_NEAR(*ledger.turnCost(0.40, std::nullopt), each.expected, 1e-12)
            << each.version.value_or(u"none"_qs).toStdString();
        EXPECT_EQ(ledger.lastConversationTotal, (ClaudeTurnCostLedger::ConversationTotal{u"S"_qs, 0.40}));
        EXPECT_NEAR(*ledger.turnCost(0.55, u"S"_qs), 0.15, 1e-12);
    }
}
